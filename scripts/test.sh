#!/usr/bin/env bash
# Builds two trees side by side and runs every test once: g++ in build/ builds everything (the core,
# the window, the page, the tests) and runs the tests labelled `window` (the page, the browser and the
# window); clang with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ runs all the
# others, the core's, which is where a memory or undefined-behaviour fault shows. The window is not
# built there: it needs g++-built WebKitGTK glue and a display. Running the core's tests in build/ as
# well ran every case twice on a machine the sanitizer tree already fills.
# HARBORLITE_WERROR=ON (CI sets it) makes every warning an error in both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
werror="-DHARBORLITE_WERROR=${HARBORLITE_WERROR:-OFF}"
started=$SECONDS

bash scripts/install-deps.sh
# Configuring is a long chain of small programs run one after another, so the two trees are configured
# at once.
bash scripts/configure.sh build -DHARBORLITE_BUILD_TESTS=ON "$werror" &
configure_gxx=$!
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ bash scripts/configure.sh build-asan -DHARBORLITE_BUILD_WINDOW=OFF -DHARBORLITE_BUILD_TESTS=ON "$werror" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" &
configure_asan=$!
wait "$configure_gxx"
wait "$configure_asan"

# The tests write and flush many small files (the fault tables above all): on a RAM-backed /dev/shm
# those flushes cost nothing. Used where it has room and lets programs run; else the usual folder.
test_tmp=""
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] &&
  [ "$(df --output=avail -k /dev/shm 2>/dev/null | tail -1)" -gt $((4 * 1024 * 1024)) ]; then
  test_tmp="$(mktemp -d /dev/shm/harborlite-tests.XXXXXX)"
  # Open to every user, as /tmp is: some tests run commands as another user beside the data directory.
  chmod 1777 "$test_tmp"
  trap 'rm -rf "$test_tmp" 2>/dev/null || true' EXIT
  printf '#!/bin/sh\nexit 0\n' >"$test_tmp/runs" && chmod +x "$test_tmp/runs"
  "$test_tmp/runs" 2>/dev/null || { rm -rf "$test_tmp"; test_tmp=""; }
fi

# build_and_test DIR TEST_JOBS [CTEST_ARGUMENTS ...]: builds one tree and runs its tests, TEST_JOBS at
# once, everything it prints kept in DIR/ci.log.
build_and_test() {
  local dir=$1 test_jobs=$2
  shift 2
  {
    echo "== $dir: build"
    cmake --build "$dir" -j "$jobs" &&
      echo "== $dir: tests" &&
      (cd "$dir" && TMPDIR="${test_tmp:-${TMPDIR:-/tmp}}" ctest --output-on-failure -j "$test_jobs" "$@")
  } >"$dir/ci.log" 2>&1
}

# Ninja shares the cores between the two trees; each tree's tests start as soon as it is built. The
# sanitizer tree's tests run half as many at once as there are cores: their time goes to page faults
# and process starts, which more at once don't make quicker (on 8 cores its suite alone took 158, 155
# and 153 s at 4, 6 and 8 at once, for 655, 941 and 1,145 CPU-seconds), and the window tests beside
# them get the rest.
build_and_test build "$jobs" -L window &
gxx=$!
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  build_and_test build-asan "$(((jobs + 1) / 2))" &
asan=$!
failed=()
wait "$gxx" || failed+=(build)
wait "$asan" || failed+=(build-asan)

for dir in build build-asan; do
  if [[ " ${failed[*]} " == *" $dir "* ]]; then
    cat "$dir/ci.log"
  else
    grep -E '^== |tests passed|Total Test time' "$dir/ci.log"
  fi
done
elapsed="$(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed in ${failed[*]} after $elapsed (full output above and in DIR/ci.log; a test that ran out of" \
    "time says so, and a larger HARBORLITE_TEST_PATIENCE stretches every test's bounds)"
  exit 1
fi
echo "== all tests passed in $elapsed"
