#!/usr/bin/env bash
# Installs the pinned Codex CLI into a cache directory when it is not there yet, and prints the path of
# its `codex` program. Usage: install_codex.sh CACHE_DIR
set -euo pipefail
readonly version="0.169.0"
cache="${1:?usage: install_codex.sh CACHE_DIR}"
prefix="$cache/codex-$version"
program="$prefix/node_modules/.bin/codex"
if [ ! -x "$program" ]; then
  mkdir -p "$prefix"
  # A private prefix: nothing outside the cache is touched, and a half-finished install is retried.
  npm install --prefix "$prefix" --no-audit --no-fund --no-save --loglevel=error "@openai/codex@$version" >&2
fi
[ -x "$program" ] || { echo "codex was not installed at $program" >&2; exit 1; }
echo "$program"
