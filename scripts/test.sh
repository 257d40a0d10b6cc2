#!/usr/bin/env bash
# Builds and runs every test: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# the fuzz targets' corpora replayed under the same sanitizers, then the suites labelled "threads"
# under ThreadSanitizer. Installs what it needs first and checks
# the code style before it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-format.sh

jobs=$(nproc)
source scripts/test-env.sh

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DVL_SANITIZE=ON
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

# Every fuzz target replays its corpus under the sanitizers (clang's libFuzzer).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Debug -DVL_FUZZ=ON -DVL_BENCH=OFF
cmake --build build-fuzz -j"$jobs" --target vl_fuzz_targets
ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz

cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DVL_TSAN=ON -DVL_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target vl_threads_tests
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads
