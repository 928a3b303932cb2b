#!/usr/bin/env bash
# Builds the Release tree, runs the micro benchmarks (items_per_second is the matches per second), then
# times whole report runs of the sample night: the XML results alone, the PDF alone, and both on a night
# scored with ten times the events. Prints the median wall time and the largest peak memory of RUNS runs.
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
# Arguments are passed to the micro benchmarks; BENCH_RUNS_ONLY=1 skips them.
set -euo pipefail
cd "$(dirname "$0")/.."
# EDFlib is the yardstick of the research-sized runs, not a dependency of the program.
bash scripts/install-deps.sh --tests libedf-dev
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHYPNOVA_TESTS=ON
cmake --build build/release

if [ "${BENCH_RUNS_ONLY:-0}" != 1 ]; then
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

echo
echo "Report runs:"
time_runs "sample night /xml" PSG0042.edf "Hypnova default.fr3" /xml /silent
time_runs "sample night /pdf" PSG0042.edf "Hypnova default.fr3" /pdf /silent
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
