#!/usr/bin/env bash
# Installs the pinned Codex CLI into a cache directory when it is not there yet, and prints the path of
# its `codex` program. Usage: install_codex.sh CACHE_DIR
#
# The build runs it (target codex_cli), so the tests themselves never need the package registry. Both
# build trees of a clone may run it at once: the install runs under a lock and lands by one rename, so
# neither can see a half-finished tree or run a program npm is still writing (ETXTBSY).
set -euo pipefail
readonly version="0.169.0"
cache="${1:?usage: install_codex.sh CACHE_DIR}"
prefix="$cache/codex-$version"
program="$prefix/node_modules/.bin/codex"
mkdir -p "$cache"
exec 9>"$cache/.install.lock"
flock 9
if [ ! -x "$program" ]; then
  staging="$cache/.staging-$version"
  rm -rf "$staging" "$prefix"
  mkdir -p "$staging"
  npm install --prefix "$staging" --no-audit --no-fund --no-save --loglevel=error "@openai/codex@$version" >&2
  mv "$staging" "$prefix"
fi
exec 9>&-
[ -x "$program" ] || { echo "codex was not installed at $program" >&2; exit 1; }
echo "$program"
