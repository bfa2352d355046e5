#!/usr/bin/env bash
# Builds everything and runs every test: the unit and signal tests, the
# real-host tests in headless Ardour, then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the tests that run
# threads (tests/threads) under ThreadSanitizer.
#   SONVERO_SKIP_SANITIZERS=1 skips both sanitizer passes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${SONVERO_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONVERO_SANITIZE=ON \
        -DSONVERO_BUILD_PLUGINS=OFF -DSONVERO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

  # Only the threads suite is built here; JUCE comes from the plain build's cache.
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONVERO_THREAD_SANITIZER=ON \
        -DSONVERO_BUILD_PLUGINS=OFF -DSONVERO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target threads_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs"
fi
