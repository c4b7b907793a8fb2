#!/usr/bin/env bash
# Builds everything and runs every test; then builds the core with clang and runs the suite there, and
# runs the whole GoogleTest suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# HARBORLITE_WERROR=ON (CI sets it) makes every warning an error.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
werror="-DHARBORLITE_WERROR=${HARBORLITE_WERROR:-OFF}"
started=$SECONDS

bash scripts/build.sh "$werror"
(cd build && ctest --output-on-failure -j "$jobs" --timeout 900)

# The window needs g++-built WebKitGTK glue and a display; the clang and sanitizer builds leave it out.
echo "== clang build"
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARBORLITE_BUILD_WINDOW=OFF \
  "$werror" >/dev/null
cmake --build build-clang -j "$jobs"
(cd build-clang && ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== AddressSanitizer and UndefinedBehaviorSanitizer build"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHARBORLITE_BUILD_WINDOW=OFF \
  "$werror" -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan &&
  ASAN_OPTIONS="detect_leaks=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== all tests passed in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
