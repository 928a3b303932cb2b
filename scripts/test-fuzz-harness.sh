#!/usr/bin/env bash
# The decisions of scripts/fuzz-harness.sh, on a stand-in harness that prints what libFuzzer prints and
# ends as it ends, but fuzzes nothing and waits for nothing: a timeout that does not happen again alone
# makes a seed and the fuzzing goes on; one that does, twice, fails the run; crashes and leaks fail at once.
# Usage: scripts/test-fuzz-harness.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hypnova-fuzz-harness-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The stand-in. FAKE_CASE chooses its behaviour, FAKE_STATE is a folder where it counts its runs.
cat > "$work/harness" <<'FAKE'
#!/usr/bin/env bash
set -euo pipefail
target=${!#} timeout=1200
for arg in "$@"; do
    case "$arg" in -timeout=*) timeout=${arg#-timeout=} ;; esac
done
count() { local n; n=$(($(cat "$FAKE_STATE/$1" 2> /dev/null || echo 0) + 1)); echo "$n" > "$FAKE_STATE/$1"; echo "$n"; }
stats() { printf 'stat::number_of_executed_units: %s\nstat::average_exec_per_sec:     1\n' "$1"; }
alarm() {
    echo "ALARM: working on the last Unit for $((timeout + 1)) seconds"
    echo "       and the timeout value is $timeout (use -timeout=N to change)"
}
finding() { # KIND CONTENT
    local sha
    sha=$(printf '%s' "$2" | sha1sum | cut -d' ' -f1)
    printf '%s' "$2" > "./$1-$sha"
    echo "artifact_prefix='./'; Test unit written to ./$1-$sha"
}
echo "INFO: Seed: 1"
if [ -d "$target" ]; then
    echo "$*" >> "$FAKE_STATE/fuzz.args"
    run=$(count fuzz)
    case "$FAKE_CASE" in
        clean) stats 7 ;;
        idle) stats 0 ;;
        crash)
            echo "==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011"
            finding crash "a crashing unit"
            echo "SUMMARY: AddressSanitizer: heap-buffer-overflow"
            exit 1
            ;;
        leak)
            echo "==1==ERROR: LeakSanitizer: detected memory leaks"
            finding leak "a leaking unit"
            echo "SUMMARY: AddressSanitizer: 24 byte(s) leaked in 1 allocation(s)."
            exit 1
            ;;
        *) # the first run meets a slow unit, the next ones do not
            if [ "$run" -gt 1 ]; then
                stats 9
                exit 0
            fi
            alarm
            finding timeout "a slow unit"
            echo "==1== ERROR: libFuzzer: timeout after $((timeout + 1)) seconds"
            echo "SUMMARY: libFuzzer: timeout"
            stats 3
            exit 70
            ;;
    esac
    exit 0
fi
run=$(count alone)
echo "Running: $target"
if [ "$FAKE_CASE" = hang ] || { [ "$FAKE_CASE" = slow-once-alone ] && [ "$run" -eq 1 ]; }; then
    alarm
    echo "==1== ERROR: libFuzzer: timeout after $((timeout + 1)) seconds"
    echo "SUMMARY: libFuzzer: timeout"
    exit 70
fi
if [ "$FAKE_CASE" = crash-alone ]; then
    echo "==1==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000"
    echo "SUMMARY: AddressSanitizer: SEGV"
    exit 1
fi
echo "Executed $target in 4 ms"
FAKE
chmod +x "$work/harness"

failures=0 cases=0
fail() {
    echo "test-fuzz-harness: $1: $2" >&2
    failures=$((failures + 1))
}
# Runs the script on a fresh corpus in a fresh folder: CASE SECONDS, then the expected exit code. Sets what
# (the case) and dir (its folder) for the checks after it.
run() {
    local seconds=$2 expected=$3 status=0
    what=$1 dir="$work/$1-$2"
    mkdir -p "$dir/corpus" "$dir/state"
    echo "a seed" > "$dir/corpus/seed"
    (cd "$dir" && FAKE_CASE=$what FAKE_STATE="$dir/state" bash "$here/fuzz-harness.sh" fake_fuzzer \
        "$work/harness" corpus seeds "$seconds" -timeout=7 -rss_limit_mb=2048 > out 2> err) || status=$?
    cases=$((cases + 1))
    [ "$status" -eq "$expected" ] || fail "$what" "ended with $status, not $expected; its stderr: $(cat "$dir/err")"
}
runs() { cat "$dir/state/$1" 2> /dev/null || echo 0; }
has() { grep -qF -- "$2" "$dir/$1" || fail "$what" "no '$2' in its $1"; }
kept() { # the unit as a seed and in the corpus, and not left where libFuzzer wrote it
    local seed
    seed=$(find "$dir/seeds" -name 'slow-*' 2> /dev/null || true)
    if [ "$(cat "$seed" 2> /dev/null)" != "a slow unit" ]; then
        fail "$what" "the unit was not kept as a seed"
        return
    fi
    cmp -s "$seed" "$dir/corpus/$(basename "$seed")" || fail "$what" "the kept unit is not in the corpus"
    [ -z "$(find "$dir" -maxdepth 1 -name 'timeout-*')" ] || fail "$what" "the timeout's file was left behind"
    has err "kept as the seed seeds/$(basename "$seed")"
    has err "its content in base64: $(printf 'a slow unit' | base64 -w 0)"
}

run clean 30 0
[ ! -s "$dir/err" ] || fail "$what" "said something on stderr: $(cat "$dir/err")"
[ "$(runs fuzz)" -eq 1 ] || fail "$what" "$(runs fuzz) fuzzing runs, not 1"
has out "stat::number_of_executed_units: 7"
grep -q -- '-timeout=7 -rss_limit_mb=2048 -max_total_time=30 -print_final_stats=1 corpus$' \
    "$dir/state/fuzz.args" || fail "$what" "the harness got: $(cat "$dir/state/fuzz.args")"

# Slow in the fuzzing only: kept, and the fuzzing goes on for the time left.
run slow-under-load 30 0
kept
has err "the fuzz harness fake_fuzzer: the unit timeout-"
has err "took over 7 s in the fuzzing but 4 ms alone"
[ "$(runs alone)" -eq 1 ] || fail "$what" "run alone $(runs alone) times, not once"
[ "$(runs fuzz)" -eq 2 ] || fail "$what" "$(runs fuzz) fuzzing runs, not 2 (the fuzzing did not go on)"
left=$(sed -n '2s/.*-max_total_time=\([0-9]*\) .*/\1/p' "$dir/state/fuzz.args")
if [ -z "$left" ] || [ "$left" -gt 30 ] || [ "$left" -le 0 ]; then
    fail "$what" "the second run was given ${left:-no} seconds"
fi
has out "stat::number_of_executed_units: 9"

# ... and with no time left, the harness's turn ends there, a pass.
run slow-under-load 0 0
kept
[ "$(runs fuzz)" -eq 1 ] || fail "$what" "$(runs fuzz) fuzzing runs with no time left, not 1"

# Slow alone once, quick the second time: kept.
run slow-once-alone 0 0
kept
[ "$(runs alone)" -eq 2 ] || fail "$what" "run alone $(runs alone) times, not twice"

# Slow alone too, twice: the harness hangs on it, and the unit stays where libFuzzer wrote it.
run hang 30 1
[ "$(runs alone)" -eq 2 ] || fail "$what" "run alone $(runs alone) times, not twice"
unit=$(find "$dir" -maxdepth 1 -name 'timeout-*' -printf '%f\n')
[ -n "$unit" ] || fail "$what" "the timeout's file is gone"
has err "the fuzz harness fake_fuzzer hangs on ./$unit: over 7 s in the fuzzing and twice alone"
[ ! -d "$dir/seeds" ] || fail "$what" "a hanging unit was kept as a seed"

# Timed out in the fuzzing, crashed alone: a finding.
run crash-alone 30 1
has err "the fuzz harness fake_fuzzer failed on ./timeout-"
[ "$(runs alone)" -eq 1 ] || fail "$what" "run alone $(runs alone) times, not once"
[ ! -d "$dir/seeds" ] || fail "$what" "the unit was kept as a seed"

# Crashes and leaks fail at once, nothing run alone.
for what in crash leak; do
    run "$what" 30 1
    has err "the fuzz harness fake_fuzzer failed"
    has out "SUMMARY: AddressSanitizer"
    [ "$(runs alone)" -eq 0 ] || fail "$what" "a unit was run alone"
    [ ! -d "$dir/seeds" ] || fail "$what" "a unit was kept as a seed"
done

run idle 30 1
has err "the fuzz harness fake_fuzzer ran no input"

if [ "$failures" -gt 0 ]; then
    echo "test-fuzz-harness: $failures of the checks over $cases runs failed" >&2
    exit 1
fi
echo "test-fuzz-harness: $cases runs of a stand-in harness, each decided as it must be"
