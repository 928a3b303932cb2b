#!/usr/bin/env bash
# Builds the Release tree and runs the benchmarks; items_per_second is the matches per second.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
for bench in build/release/bench/*_bench; do
    "$bench" "$@"
done
