#!/usr/bin/env bash
# Builds Vistaloom, and trawlix beside it for the dynamic quotes that run it, and runs Vistaloom in
# a window on the bundled sample media. Extra arguments go to the program in place of "/window".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVL_TESTS=OFF -DVL_BENCH=OFF
cmake --build build -j"$(nproc)" --target Vistaloom trawlix
if [ $# -eq 0 ]; then set -- /window; fi
exec build/bin/Vistaloom "$@"
