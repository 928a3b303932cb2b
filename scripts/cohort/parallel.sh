#!/usr/bin/env bash
# A cohort into one table on one machine: JOBS shards of the recording list analysed side by side with GNU
# parallel, then their tables merged. Exit code: the number of recordings that failed (at most 125).
#
#   scripts/cohort/parallel.sh LIST OUT.csv [JOBS] [-- hypnova-analyse options...]
#
# LIST names one recording per line; JOBS defaults to the number of cores. HYPNOVA_ANALYSE names the program
# (default: hypnova-analyse on the PATH). Options after "--" go to every shard (--ini FILE, --xml-dir DIR).
set -euo pipefail
if [ $# -lt 2 ]; then
    sed -n '2,9p' "$0" >&2
    exit 126
fi
list=$1 out=$2
shift 2
jobs=$(nproc)
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
    jobs=$1
    shift
fi
[ "${1:-}" = "--" ] && shift
analyse=${HYPNOVA_ANALYSE:-hypnova-analyse}
parts=$(mktemp -d "${TMPDIR:-/tmp}/hypnova-cohort.XXXXXX")
trap 'rm -rf "$parts"' EXIT

# A shard's exit code counts its failed recordings; their rows say why, so the merge goes on regardless.
seq 0 $((jobs - 1)) | parallel --will-cite -q -j "$jobs" \
    "$analyse" --list "$list" --shard "{}/$jobs" --csv "$parts/part{}.csv" "$@" || true
for ((i = 0; i < jobs; i++)); do
    if [ ! -s "$parts/part$i.csv" ]; then
        echo "parallel.sh: shard $i/$jobs wrote no table" >&2
        exit 126
    fi
done
# Not exec: the trap removes the shards' tables once the merge is done.
status=0
"$analyse" --merge "$out" "$parts"/part*.csv || status=$?
exit "$status"
