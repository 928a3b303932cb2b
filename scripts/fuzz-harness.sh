#!/usr/bin/env bash
# A short fuzzing run of one libFuzzer harness (scripts/test.sh runs each one in fuzz/ through this script):
# it fails at the first crash, leak or other finding. A unit that runs into the timeout is first run again
# alone, since a machine under heavy load can make a quick unit slow: slow alone as well, twice, and the
# harness hangs on it and the run fails; quick, and it joins the harness's seeds and the corpus, is named
# on stderr, and the fuzzing goes on for the time that is left.
#
#   scripts/fuzz-harness.sh NAME FUZZER CORPUS SEEDS SECONDS -timeout=N [libFuzzer option...]
#
# The options hold for the fuzzing and for the runs of a unit alone. The log is CORPUS.log; the units
# libFuzzer keeps of a finding are written where it puts them (by default the current folder).
set -euo pipefail
if [ $# -lt 6 ]; then
    sed -n '2,11p' "$0" >&2
    exit 2
fi
name=$1 fuzzer=$2 corpus=$3 seeds=$4 seconds=$5
shift 5
options=("$@")
timeout=""
for option in "${options[@]}"; do
    case "$option" in -timeout=*) timeout=${option#-timeout=} ;; esac
done
if [ -z "$timeout" ]; then
    echo "fuzz-harness.sh: no -timeout=N among the options" >&2
    exit 2
fi

log="$corpus.log"
run_log="$corpus.run.log"
unit_log="$corpus.unit.log"
: > "$log"
end=$((SECONDS + seconds)) left=$seconds
while :; do
    status=0
    "$fuzzer" "${options[@]}" -max_total_time="$left" -print_final_stats=1 "$corpus" > "$run_log" 2>&1 ||
        status=$?
    cat "$run_log" >> "$log"
    [ "$status" -ne 0 ] || break
    # libFuzzer names a timeout's unit thus; anything else is a finding.
    unit=$(sed -n 's/^.*Test unit written to \(.*timeout-[0-9a-f]*\)$/\1/p' "$run_log" | tail -n 1)
    if [ -z "$unit" ] || [ ! -f "$unit" ] || ! grep -q '^SUMMARY: libFuzzer: timeout' "$run_log"; then
        tail -n 80 "$run_log"
        echo "the fuzz harness $name failed" >&2
        exit 1
    fi

    # The unit alone, with the same limits; one quick run clears it.
    quick=""
    for _ in 1 2; do
        status=0
        "$fuzzer" "${options[@]}" "$unit" > "$unit_log" 2>&1 || status=$?
        if [ "$status" -eq 0 ]; then
            quick=1
            break
        fi
        if ! grep -q '^SUMMARY: libFuzzer: timeout' "$unit_log"; then
            tail -n 80 "$unit_log"
            echo "the fuzz harness $name failed on $unit run alone (a unit that had timed out in the fuzzing)" >&2
            exit 1
        fi
    done
    if [ -z "$quick" ]; then
        tail -n 40 "$unit_log"
        echo "the fuzz harness $name hangs on $unit: over $timeout s in the fuzzing and twice alone" >&2
        exit 1
    fi

    # Kept, so that every later run tries it again; the name keeps libFuzzer's hash of the content.
    base=$(basename "$unit")
    seed="$seeds/slow-${base#timeout-}"
    mkdir -p "$seeds"
    mv "$unit" "$seed"
    cp "$seed" "$corpus/"
    ms=$(sed -n 's/^Executed .* in \([0-9]*\) ms$/\1/p' "$unit_log" | tail -n 1)
    {
        echo "the fuzz harness $name: the unit $base took over $timeout s in the fuzzing but ${ms:-?} ms alone" \
            "(a loaded machine); kept as the seed $seed, to be committed"
        # A clean clone, as CI's, is thrown away with the file; the log still has it.
        if [ "$(wc -c < "$seed")" -le 4096 ]; then
            echo "  its content in base64: $(base64 -w 0 < "$seed")"
        fi
    } >&2
    left=$((end - SECONDS))
    [ "$left" -gt 0 ] || break
done
rm -f "$run_log" "$unit_log"
tail -n 12 "$log"
if ! grep -q '^stat::number_of_executed_units: *[1-9]' "$log"; then
    echo "the fuzz harness $name ran no input" >&2
    exit 1
fi
