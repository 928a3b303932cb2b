#!/usr/bin/env bash
# One task of a Slurm array job: shard SLURM_ARRAY_TASK_ID of SLURM_ARRAY_TASK_COUNT of the recording list
# into PARTS/part<ID>.csv. Submitted by scripts/cohort/slurm.sh; by hand:
#
#   sbatch --array=0-(N-1) scripts/cohort/slurm-array.sh LIST PARTS [hypnova-analyse options...]
#
#SBATCH --job-name=hypnova-analyse
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail
list=$1 parts=$2
shift 2
analyse=${HYPNOVA_ANALYSE:-hypnova-analyse}
# Failed recordings are rows of the table, not a failed task: the merge counts them.
"$analyse" --list "$list" --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
    --csv "$parts/part$SLURM_ARRAY_TASK_ID.csv" "$@" || [ $? -le 125 ]
