#!/usr/bin/env bash
# The Slurm recipe on a one-node cluster made here: munge and Slurm (Debian's munge and slurm-wlm) started in
# the foreground of this script with a configuration of its own, an array job over generated nights and its
# merge job, whose table must equal the single run's byte for byte. Run as root (as CI runs); the daemons stop
# when the script ends.
# Usage: scripts/cohort/test-slurm.sh BUILD_DIR [NIGHTS] [SHARDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-build/release}") nights=${2:-200} shards=${3:-4}
# slurmd needs the cgroup file system; a bare chroot (as made by debootstrap) has none. CI must run every
# step, so there the missing file system is a failure; elsewhere the skip is told, and scripts/test.sh
# repeats it in its summary (HYPNOVA_SKIPPED names the file that collects such lines).
if ! mountpoint -q /sys/fs/cgroup 2> /dev/null; then
    if [ "${CI:-}" = true ]; then
        echo "test-slurm: cannot run: no cgroup file system at /sys/fs/cgroup, which slurmd needs" >&2
        exit 1
    fi
    echo "skipped: Slurm recipe (no cgroup file system)" | tee -a "${HYPNOVA_SKIPPED:-/dev/null}" >&2
    exit 0
fi
bash "$root/scripts/install-deps.sh" slurm-wlm munge > /dev/null

work=$(mktemp -d /tmp/hypnova-slurm.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# munge: a key and a daemon of our own, on a socket of our own.
mkdir -p "$work/munge"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
/usr/sbin/munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" --seed-file="$work/munge/seed" \
    > "$work/munge/munged.out" 2>&1 &
pids+=($!)

host=$(hostname -s)
cpus=$(nproc)
mkdir -p "$work/state" "$work/spool" "$work/parts"
cat > "$work/slurm.conf" <<CONF
ClusterName=hypnova
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
MpiDefault=none
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
SlurmctldPort=${SLURMCTLD_PORT:-16817}
SlurmdPort=${SLURMD_PORT:-16818}
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1024 State=UNKNOWN
PartitionName=cohort Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"
/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" > "$work/slurmctld.out" 2>&1 &
pids+=($!)
/usr/sbin/slurmd -D -f "$SLURM_CONF" > "$work/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 60); do
    state=$(sinfo -h -n "$host" -o %T 2> /dev/null || true)
    case "$state" in idle | mixed | allocated) break ;; esac
    sleep 0.5
done
if ! sinfo -h -n "$host" -o %T | grep -qE 'idle|mixed'; then
    echo "test-slurm: the node did not come up" >&2
    tail -n 20 "$work"/*.log "$work"/*.out >&2 || true
    exit 1
fi

"$build/tools/make_cohort" "$nights" "$work"
echo "not an EDF file" > "$work/broken.edf"
ls "$work"/*.edf > "$work/list.txt"
export HYPNOVA_ANALYSE="$build/src/app/hypnova-analyse"
cd "$work"
status=0
"$HYPNOVA_ANALYSE" --list list.txt --csv single.csv || status=$?
[ "$status" -eq 1 ] || { echo "test-slurm: the single run ended with $status, not 1" >&2; exit 1; }
status=0
SBATCH_WAIT=1 bash "$root/scripts/cohort/slurm.sh" list.txt slurm.csv "$shards" parts > /dev/null || status=$?
if [ "$status" -ne 1 ]; then
    echo "test-slurm: the merge job ended with $status, not 1" >&2
    tail -n 5 parts/*.log >&2 || true
    exit 1
fi
cmp single.csv slurm.csv
echo "test-slurm: $nights nights and a broken file in $shards array tasks: the single run's table"
