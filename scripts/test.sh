#!/usr/bin/env bash
# Checks the layout of the sources, builds everything in Release and runs all tests; then builds the whole
# program with AddressSanitizer and UndefinedBehaviorSanitizer, runs the threaded tests under
# ThreadSanitizer, fuzzes each harness for a short while, and runs every test under the sanitizers.
# Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests

# A step that cannot run here says so in this file; the summary at the end repeats it, so a skip is never
# mistaken for a pass (under CI=true such a step fails instead).
export HYPNOVA_SKIPPED
HYPNOVA_SKIPPED=$(mktemp /tmp/hypnova-skipped.XXXXXX)
trap 'rm -f "$HYPNOVA_SKIPPED"' EXIT

# The layout the repository's .clang-format sets holds for every source file.
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYPNOVA_TESTS=ON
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
# They are named one by one: a renamed test must not leave the step running nothing.
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHYPNOVA_CORE_ONLY=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build/tsan --target edf_tests common_tests
# run_threaded PROGRAM TEST...: the named tests of one test program, each of which must exist.
run_threaded() {
    local program="$1"
    shift
    local filter listed
    filter=$(IFS=:; echo "$*")
    listed=$(build/tsan/tests/"$program" --gtest_filter="$filter" --gtest_list_tests | grep -c '^  ' || true)
    if [ "$listed" -ne "$#" ]; then
        echo "ThreadSanitizer step: $# tests named, $listed found in $program" >&2
        exit 1
    fi
    TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/"$program" --gtest_filter="$filter" --gtest_repeat=25
}
run_threaded edf_tests EDFPlusFileTest.PreReadingThread EDFDatablockListTest.PreReadingThreadAndReaderShareTheCache \
    EDFFilesListTest.RoutedPrereadEventsOfTheThread TALIteratorTest.PreReadingThreadAndIteratorTogether
# Compiled patterns are shared by the expressions of every thread.
run_threaded common_tests RegExTest.ObjectsOfOnePatternAnswerAsTheirOwn

# A short fuzzing run of each harness in fuzz/; it stops at the first finding. Every harness source must be
# built and must run. A unit that times out is run again alone before it counts (scripts/fuzz-harness.sh),
# which that script's own test checks first.
bash scripts/test-fuzz-harness.sh
for source in fuzz/*Fuzzer.cpp; do
    name=$(sed -n "s/^ *hypnova_add_fuzzer(\([a-z_]*\) $(basename "$source") .*/\1/p" fuzz/CMakeLists.txt)
    [ -n "$name" ] || { echo "$source is not built by fuzz/CMakeLists.txt" >&2; exit 1; }
    fuzzer="build/sanitize/fuzz/$name"
    [ -x "$fuzzer" ] || { echo "the fuzz harness $name was not built" >&2; exit 1; }
    corpus="build/sanitize/fuzz-corpus/$name"
    mkdir -p "$corpus"
    # The EDF harness starts from the real recordings of the repository.
    if [ "$name" = edf_file_fuzzer ]; then
        find tests/data/public -name '*.edf' -exec cp -n {} "$corpus"/ \;
    fi
    # Hand-made seeds give the text harnesses a document to start from.
    if [ -d "fuzz/seeds/$name" ]; then
        cp -n "fuzz/seeds/$name"/* "$corpus"/
    fi
    # What libFuzzer keeps of a finding goes into the build tree, not the checkout's root.
    artifacts="build/sanitize/fuzz-artifacts/$name"
    mkdir -p "$artifacts"
    # A unit that takes a minute is a hang; one that does so only under load becomes a seed of fuzz/seeds/.
    bash scripts/fuzz-harness.sh "$name" "$fuzzer" "$corpus" "fuzz/seeds/$name" "${FUZZ_SECONDS:-30}" \
        -timeout=60 -rss_limit_mb=2048 -artifact_prefix="$artifacts/"
done

# Every test program under the sanitizers; the end-to-end tests' runs of the program inherit the options.
ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)"

if [ -s "$HYPNOVA_SKIPPED" ]; then
    echo "All tests that could run here passed; not run:"
    sed 's/^/  /' "$HYPNOVA_SKIPPED"
else
    echo "All tests passed."
fi
