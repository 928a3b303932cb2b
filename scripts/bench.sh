#!/usr/bin/env bash
# Builds the Release tree, runs the micro benchmarks (items_per_second is the matches per second), then
# times whole report runs of the sample night: the XML results alone, the PDF alone, every output at once,
# and the first two on a night scored with ten times the events. Prints the median wall time and the
# largest peak memory of RUNS runs.
# Then research-sized nights (24 hours of one-second records with 20 000, 200 000 and 2 000 000
# annotations, made by tools/make_research_file): the /xml run and hypnova-analyse beside EDFlib opening the
# same file and reading its annotations, and our reading alone (bench/annotation_read) (RESEARCH_RUNS runs
# each, 3 by default), with their ratios. Then
# nights scored elsewhere imported by hypnova-analyse (a 200 000-event CSV export, a 2 000-event night of
# each format, made by tools/make_import_file) beside EDFlib reading the EDF+ file of the same events that
# the import exports. Last, a two-signal combination read over an 8 h night of signals, beside cat and
# EDFlib; the oximetry module over
# 8 h of SpO2 and pulse rate at 256 Hz; overview signals of 2 h and 8 h nights drawn into a picture; and a cohort of
# COHORT_NIGHTS (1000) generated nights into one table with GNU parallel.
# First of all the targets: the sample night's whole report and its PDF, the annotation-dense day (make_research_file
# --dense) and 200 generated nights in one process, each beside EDFlib reading the same annotations and, with
# BENCH_BASE=<revision>, beside that revision's build (BENCH_TARGETS_ONLY=1 stops after them).
# Arguments are passed to the micro benchmarks; BENCH_RUNS_ONLY=1 skips them.
set -euo pipefail
cd "$(dirname "$0")/.."
# EDFlib is the yardstick of the research-sized runs, not a dependency of the program.
bash scripts/install-deps.sh --tests libedf-dev
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYPNOVA_TESTS=ON
cmake --build build/release

# BENCH_BASE=<revision> builds that revision beside this one (build/bench-base) for the ratios to it.
base_bin=""
if [ -n "${BENCH_BASE:-}" ]; then
    rm -rf build/bench-base-src
    git worktree prune
    git worktree add --detach build/bench-base-src "$BENCH_BASE" >/dev/null
    cmake -S build/bench-base-src -B build/bench-base -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYPNOVA_TESTS=OFF >/dev/null
    cmake --build build/bench-base --target HypnovaReport hypnova-analyse >/dev/null
    git worktree remove --force build/bench-base-src
    base_bin="$PWD/build/bench-base/src/app"
fi

if [ "${BENCH_RUNS_ONLY:-0}" != 1 ] && [ "${BENCH_TARGETS_ONLY:-0}" != 1 ]; then
    for bench in build/release/bench/*_bench; do
        "$bench" "$@"
    done
fi

runs="${RUNS:-9}"
root="$PWD"
work="$root/build/bench-run"
rm -rf "$work"
mkdir -p "$work"
cp -r samples/. "$work"/
build/release/tools/make_sample --dense 10 "$work/PSG0042_x10.edf"
cd "$work"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_runs LABEL ARGS...: RUNS runs of HypnovaReport with ARGS (PROGRAM names another program).
time_runs() {
    local label="$1"
    shift
    local times=() peak=0
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$work/time.txt" "${PROGRAM:-$root/build/release/src/app/HypnovaReport}" "$@" >/dev/null
        read -r seconds kilobytes < "$work/time.txt"
        times+=("$seconds")
        [ "$kilobytes" -gt "$peak" ] && peak="$kilobytes"
    done
    last_median="$(printf '%s\n' "${times[@]}" | median)"
    printf '%-40s median %6.3f s   peak %4d MB   (%d runs)\n' "$label" "$last_median" "$((peak / 1024))" "$runs"
}

# pair_runs LABEL COMMAND_A -- COMMAND_B: RUNS runs of each in turn (A B A B ...), so that a drift of the
# machine's speed touches both alike; prints A's and B's median wall time and peak memory and the median of
# the ratios A/B taken pair by pair.
pair_runs() {
    local label="$1"
    shift
    local a=() b=()
    while [ "$1" != "--" ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    local ta=() tb=() ratios=() peak_a=0 peak_b=0 sa sb ka kb
    local start
    for _ in $(seq "$runs"); do
        # Wall time to the microsecond from the shell's clock; peak memory from time(1).
        start=$EPOCHREALTIME
        /usr/bin/time -f "%M" -o "$work/time_a.txt" "${a[@]}" >/dev/null 2>&1
        sa=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.4f", e - s }')
        start=$EPOCHREALTIME
        /usr/bin/time -f "%M" -o "$work/time_b.txt" "${b[@]}" >/dev/null 2>&1
        sb=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.4f", e - s }')
        read -r ka < "$work/time_a.txt"
        read -r kb < "$work/time_b.txt"
        ta+=("$sa") tb+=("$sb")
        ratios+=("$(awk -v x="$sa" -v y="$sb" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }')")
        [ "$ka" -gt "$peak_a" ] && peak_a="$ka"
        [ "$kb" -gt "$peak_b" ] && peak_b="$kb"
    done
    printf '%-44s %6.3f s %4d MB | %6.3f s %4d MB | ratio %.2f\n' "$label" \
        "$(printf '%s\n' "${ta[@]}" | median)" "$((peak_a / 1024))" \
        "$(printf '%s\n' "${tb[@]}" | median)" "$((peak_b / 1024))" "$(printf '%s\n' "${ratios[@]}" | median)"
}

# The whole runs the program answers for, each beside its yardstick in one run: EDFlib reading the same
# annotations, and with BENCH_BASE the same run of that revision.
report="$root/build/release/src/app/HypnovaReport"
analyse="$root/build/release/src/app/hypnova-analyse"
peer="$root/build/release/bench/edflib_peer"
"$root/build/release/tools/make_research_file" --dense dense.edf
mkdir -p targets-cohort
"$root/build/release/tools/make_cohort" 200 targets-cohort
ls "$PWD"/targets-cohort/*.edf > targets-cohort.txt
cat dense.edf targets-cohort/*.edf > /dev/null
echo
echo "Targets (median of $runs; this build | the yardstick | ratio):"
pair_runs "dense day /xml | EDFlib" "$report" dense.edf "Hypnova default.fr3" /xml /silent -- "$peer" dense.edf
pair_runs "dense day hypnova-analyse | EDFlib" "$analyse" dense.edf --csv dense.csv -- "$peer" dense.edf
pair_runs "200 nights, one process | EDFlib" "$analyse" --list targets-cohort.txt --csv cohort200.csv -- \
    "$peer" targets-cohort/*.edf
if [ -n "$base_bin" ]; then
    pair_runs "sample /pdf /png /html /xml | base" "$report" PSG0042.edf "Hypnova default.fr3" /pdf /png /html \
        /xml /silent -- "$base_bin/HypnovaReport" PSG0042.edf "Hypnova default.fr3" /pdf /png /html /xml /silent
    pair_runs "sample /pdf | base" "$report" PSG0042.edf "Hypnova default.fr3" /pdf /silent -- \
        "$base_bin/HypnovaReport" PSG0042.edf "Hypnova default.fr3" /pdf /silent
    pair_runs "dense day /xml | base" "$report" dense.edf "Hypnova default.fr3" /xml /silent -- \
        "$base_bin/HypnovaReport" dense.edf "Hypnova default.fr3" /xml /silent
    pair_runs "dense day hypnova-analyse | base" "$analyse" dense.edf --csv dense.csv -- \
        "$base_bin/hypnova-analyse" dense.edf --csv dense.csv
    pair_runs "200 nights, one process | base" "$analyse" --list targets-cohort.txt --csv cohort200.csv -- \
        "$base_bin/hypnova-analyse" --list targets-cohort.txt --csv cohort200.csv
else
    time_runs "sample /pdf /png /html /xml" PSG0042.edf "Hypnova default.fr3" /pdf /png /html /xml /silent
    time_runs "sample /pdf" PSG0042.edf "Hypnova default.fr3" /pdf /silent
fi
rm -rf dense.edf dense.csv dense.xml targets-cohort targets-cohort.txt cohort200.csv PSG0042*.png PSG0042.html
[ "${BENCH_TARGETS_ONLY:-0}" = 1 ] && exit 0

echo
echo "Report runs:"
time_runs "sample night /xml" PSG0042.edf "Hypnova default.fr3" /xml /silent
time_runs "sample night /pdf" PSG0042.edf "Hypnova default.fr3" /pdf /silent
time_runs "sample night /pdf /png /html /xml" PSG0042.edf "Hypnova default.fr3" /pdf /png /html /xml /silent
time_runs "10x annotations /xml" PSG0042_x10.edf "Hypnova default.fr3" /xml /silent
time_runs "10x annotations /pdf" PSG0042_x10.edf "Hypnova default.fr3" /pdf /silent

echo
echo "Research-sized nights (/xml beside EDFlib reading the annotations):"
runs="${RESEARCH_RUNS:-3}"
for annotations in 20000 200000 2000000; do
    "$root/build/release/tools/make_research_file" "$annotations" "research_$annotations.edf"
    # Both programs read the file from the page cache, with its writing finished.
    sync
    cat "research_$annotations.edf" > /dev/null
    time_runs "$annotations annotations /xml" "research_$annotations.edf" "Hypnova default.fr3" /xml /silent
    report="$last_median"
    PROGRAM="$root/build/release/src/app/hypnova-analyse" time_runs "$annotations annotations hypnova-analyse" \
        "research_$annotations.edf" --csv "research_$annotations.csv"
    analyse="$last_median"
    PROGRAM="$root/build/release/bench/edflib_peer" time_runs "$annotations annotations EDFlib" "research_$annotations.edf"
    edflib="$last_median"
    # The reading half of the runs: the file opened and its annotations read and walked once.
    PROGRAM="$root/build/release/bench/annotation_read" time_runs "$annotations annotations reading alone" \
        "research_$annotations.edf"
    awk -v r="$report" -v a="$analyse" -v n="$last_median" -v e="$edflib" \
        'BEGIN { printf "%-40s /xml %.2f   hypnova-analyse %.2f   reading %.2f\n", "  ratio to EDFlib", r / e, a / e, n / e }'
    rm -f "research_$annotations.edf" "research_$annotations.csv"
done

echo
echo "Imported nights (hypnova-analyse over another program's file, beside EDFlib reading the same events"
echo "from the EDF+ file the import exports):"
for night in csv:200000 csv:2000 plain:2000 bids:2000 profusion:2000 luna:2000 nsrr:2000; do
    format="${night%%:*}" events="${night##*:}"
    case "$format" in
        csv) file="import_$events.csv" ;; plain) file="import_$events.txt" ;; bids) file="import_${events}_events.tsv" ;;
        luna) file="import_$events.annot" ;; *) file="import_$events-$format.xml" ;;
    esac
    "$root/build/release/tools/make_import_file" "$format" "$events" "$file"
    mkdir -p exported
    "$root/build/release/src/app/hypnova-analyse" --export-edfplus exported "$file" --csv /dev/null \
        > /dev/null 2>&1 || true
    PROGRAM="$root/build/release/src/app/hypnova-analyse" time_runs "$format $events events hypnova-analyse" \
        "$file" --csv "import.csv"
    analyse="$last_median"
    exported="exported/$(basename "${file%.*}").edf"
    if [ -x "$root/build/release/bench/edflib_peer" ] && [ -f "$exported" ]; then
        PROGRAM="$root/build/release/bench/edflib_peer" time_runs "$format $events events EDFlib (exported)" "$exported"
        awk -v a="$analyse" -v e="$last_median" 'BEGIN { printf "%-40s %.2f\n", "  ratio to EDFlib", a / e }'
    fi
    rm -rf "$file" import.csv exported
done

echo
echo "Signal reading: C3 - A2 over an 8 h night of 12 signals at 256 Hz (1 s records), beside cat and EDFlib:"
"$root/build/release/bench/combination_read" make signals.edf 8
sync
cat signals.edf > /dev/null
PROGRAM=cat time_runs "cat (the file's bytes)" signals.edf
PROGRAM="$root/build/release/bench/combination_read" time_runs "combination 0:(0-1)" read signals.edf
PROGRAM="$root/build/release/bench/edflib_peer" time_runs "EDFlib edfread_physical_samples" --difference signals.edf
rm -f signals.edf

echo
echo "Oximetry: SpO2 and a pulse rate at 256 Hz over an 8 h night (30 s records) with 960 hypopneas and 480"
echo "desaturations, the hypnogram, respiratory and oximetry modules; the depths of all events, the hypoxic burden"
echo "and the pulse-rate response are measured in the same pass:"
"$root/build/release/bench/oximetry_read" make oximetry.edf 8
cat oximetry.edf > /dev/null
PROGRAM="$root/build/release/bench/oximetry_read" time_runs "8 h SpO2 analysis (whole process)" read oximetry.edf
"$root/build/release/bench/oximetry_read" read oximetry.edf
rm -f oximetry.edf

echo
echo "Pictures: 8 signals at 128 Hz drawn into a strip 2872 pixels wide, 2 h and 8 h nights:"
for hours in 2 8; do
    "$root/build/release/bench/picture_draw" make "overview_$hours.edf" "$hours"
    cat "overview_$hours.edf" > /dev/null
    PROGRAM="$root/build/release/bench/picture_draw" time_runs "$hours h overview" draw "overview_$hours.edf"
    rm -f "overview_$hours.edf"
done

echo
echo "Cohorts: ${COHORT_NIGHTS:=1000} generated nights of about 2000 annotations into one table:"
mkdir -p cohort
"$root/build/release/tools/make_cohort" "$COHORT_NIGHTS" cohort
ls "$PWD"/cohort/*.edf > cohort.txt
sync
cat cohort/*.edf > /dev/null
start=$(date +%s.%N)
HYPNOVA_ANALYSE="$root/build/release/src/app/hypnova-analyse" bash "$root/scripts/cohort/parallel.sh" cohort.txt cohort.csv 2
end=$(date +%s.%N)
echo "  GNU parallel, 2 jobs: $(awk "BEGIN { print $end - $start }") s for $(($(wc -l < cohort.csv) - 1)) rows"
/usr/bin/time -f "  one process, half the cohort: %e s, peak %M KB" \
    "$root/build/release/src/app/hypnova-analyse" --list cohort.txt --shard 0/2 --csv half.csv
rm -rf cohort cohort.txt cohort.csv half.csv
