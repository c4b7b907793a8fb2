#!/usr/bin/env bash
# Builds everything, then starts Harborlite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ ! -x build/harborlite ]; then
  echo "the window is not built yet; build/harborlite-invoke COMMAND [ARGUMENTS_JSON] runs one operation" >&2
  exit 1
fi
exec build/harborlite "$@"
