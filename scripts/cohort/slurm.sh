#!/usr/bin/env bash
# A cohort into one table on a Slurm cluster: an array job of N shards, then a merge job that runs when all
# of them have ended. PARTS must be a folder every node sees (a shared file system).
#
#   scripts/cohort/slurm.sh LIST OUT.csv N PARTS [sbatch options...] [-- hypnova-analyse options...]
#
# Prints the id of the merge job; `sbatch --wait` semantics come from SBATCH_WAIT=1 (the merge job is
# submitted with --wait, and this script's exit code is then the merge's: the number of failed recordings).
set -euo pipefail
if [ $# -lt 4 ]; then
    sed -n '2,9p' "$0" >&2
    exit 126
fi
list=$(realpath "$1") out=$(realpath -m "$2") shards=$3 parts=$(realpath -m "$4")
shift 4
sbatch_options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    sbatch_options+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
here=$(cd "$(dirname "$0")" && pwd)
analyse=${HYPNOVA_ANALYSE:-hypnova-analyse}
mkdir -p "$parts"
rm -f "$parts"/part*.csv
array=$(sbatch --parsable "${sbatch_options[@]}" --array="0-$((shards - 1))" --output="$parts/slurm-%A_%a.log" \
    --export=ALL,HYPNOVA_ANALYSE="$analyse" "$here/slurm-array.sh" "$list" "$parts" "$@")
wait_option=()
[ "${SBATCH_WAIT:-0}" = 1 ] && wait_option=(--wait)
exec sbatch --parsable "${wait_option[@]}" "${sbatch_options[@]}" --dependency="afterany:$array" \
    --job-name=hypnova-merge --output="$parts/slurm-merge-%j.log" \
    --wrap="'$analyse' --merge '$out' '$parts'/part*.csv"
