#!/usr/bin/env bash
# Configures one build tree with Ninja, compiled through ccache when the machine has it.
#   configure.sh BUILD_DIR [CMAKE_ARGUMENTS ...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
args=(-S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
# A tree configured before keeps its generator: CMake refuses to change it.
[ -f "$dir/CMakeCache.txt" ] || args+=(-G Ninja)
if command -v ccache >/dev/null 2>&1; then
  # The settings travel with each compile, so a later plain `cmake --build` uses them too: paths
  # relative to the clone's parent and no working directory in the hash (hits across clones and
  # worktrees), and headers written just before their compile (the generated ones) still cached.
  launcher="/usr/bin/env;CCACHE_BASEDIR=$(dirname "$PWD");CCACHE_NOHASHDIR=1"
  launcher+=";CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime;ccache"
  args+=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher")
fi
cmake "${args[@]}" "$@" >/dev/null
