#!/usr/bin/env bash
# Checks the layout of the sources, builds everything in Release and runs all tests; then builds the whole
# program with AddressSanitizer and UndefinedBehaviorSanitizer, runs the threaded tests under
# ThreadSanitizer, fuzzes each harness for a short while, and runs every test under the sanitizers.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The layout the repository's .clang-format sets holds for every source file.
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
ctest --test-dir build/release --output-on-failure -j "$(nproc)"
# The cohort program's recipe for one machine (GNU parallel) gives the single run's table.
bash scripts/cohort/test-parallel.sh build/release
# ... and so does the Slurm recipe, on a one-node cluster the script starts and stops.
bash scripts/cohort/test-slurm.sh build/release 200

# The Debian package: made by CPack, without errors for lintian, installed on a bare Debian 12 root.
(cd build/release && cpack -G DEB)
lintian --fail-on error build/release/hypnova_*_amd64.deb
bash scripts/package-test.sh build/release

# The whole program (core, engine, binding, dialog, executable) under AddressSanitizer and
# UndefinedBehaviorSanitizer; its tests run last, the end-to-end runs of the program included.
CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHYPNOVA_SANITIZE=ON
cmake --build build/sanitize
# Leaks are failures, but for the system libraries' own that fuzz/lsan.supp names one by one. Clang 14's
# leak checker misreads some of glibc 2.36's dynamic TLS blocks (of the libraries Qt loads) and its tracer
# crashes on them, by chance of the addresses; it does not track those blocks at all.
export ASAN_OPTIONS=intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"

# The tests that run threads, under ThreadSanitizer, repeated since a race shows only in some interleavings.
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHYPNOVA_CORE_ONLY=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build/tsan --target edf_tests
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/edf_tests --gtest_filter='*Thread*' --gtest_repeat=25

# A short fuzzing run of each harness; it stops at the first finding.
for fuzzer in build/sanitize/fuzz/*_fuzzer; do
    [ -x "$fuzzer" ] || continue
    corpus="build/sanitize/fuzz-corpus/$(basename "$fuzzer")"
    mkdir -p "$corpus"
    # The EDF harness starts from the public recordings when they lie beside the checkout.
    if [ "$(basename "$fuzzer")" = edf_file_fuzzer ] && [ -d ../shared/data/public ]; then
        cp -n ../shared/data/public/*.edf "$corpus"/ 2>/dev/null || true
    fi
    # Hand-made seeds give the text harnesses a document to start from.
    if [ -d "fuzz/seeds/$(basename "$fuzzer")" ]; then
        cp -n "fuzz/seeds/$(basename "$fuzzer")"/* "$corpus"/ 2>/dev/null || true
    fi
    # A run that takes a minute is a hang.
    "$fuzzer" -timeout=60 -max_total_time="${FUZZ_SECONDS:-30}" -rss_limit_mb=2048 -print_final_stats=1 "$corpus"
done

# Every test program under the sanitizers; the end-to-end tests' runs of the program inherit the options.
ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)"
