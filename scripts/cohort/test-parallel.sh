#!/usr/bin/env bash
# The one-machine recipe gives the single run's table byte for byte: generated nights (and a broken file
# among them) through scripts/cohort/parallel.sh with two and three jobs, against one hypnova-analyse run.
# Usage: scripts/cohort/test-parallel.sh BUILD_DIR [NIGHTS]
set -euo pipefail
build=$(realpath "${1:-build/release}") nights=${2:-40}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/hypnova-cohort-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/nights"
"$build/tools/make_cohort" "$nights" "$work/nights"
echo "not an EDF file" > "$work/nights/broken.edf"
ls "$work"/nights/*.edf > "$work/list.txt"
export HYPNOVA_ANALYSE="$build/src/app/hypnova-analyse"
cd "$work" # the settings: hypnova.ini of the current folder, none here

status=0
"$HYPNOVA_ANALYSE" --list list.txt --csv single.csv || status=$?
[ "$status" -eq 1 ] || { echo "test-parallel: the single run ended with $status, not 1 (the broken file)" >&2; exit 1; }
for jobs in 2 3; do
    status=0
    bash "$here/parallel.sh" list.txt "parallel$jobs.csv" "$jobs" || status=$?
    [ "$status" -eq 1 ] || { echo "test-parallel: $jobs jobs ended with $status, not 1" >&2; exit 1; }
    cmp single.csv "parallel$jobs.csv"
done
rows=$(($(wc -l < single.csv) - 1))
echo "test-parallel: $nights nights and a broken file: $rows rows, the same with 2 and 3 jobs"
