#!/usr/bin/env bash
# Installs what building and running need, configures build/ without the tests and builds the
# program. scripts/test.sh turns the tests on again in the same tree.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
bash scripts/configure.sh build -DHARBORLITE_BUILD_TESTS=OFF "$@"
cmake --build build -j "$(nproc)"
