#!/usr/bin/env bash
# The Slurm recipe on a one-node cluster made here: munge and Slurm (Debian's munge and slurm-wlm) started in
# the foreground of this script with a configuration of its own, an array job over generated nights and its
# merge job, whose table must equal the single run's byte for byte. Run as root (as CI runs). The daemons
# listen on ports that were free when the script started them and keep their key, socket, state, spool and
# logs in a temporary folder of their own, so that runs side by side on one machine do not meet; they and
# everything they started are stopped, and the folder removed, when the script ends: on a failure or an
# interruption too.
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

# A short path: slurmd's and munge's Unix sockets live below it.
work=$(mktemp -d /tmp/hypnova-slurm.XXXXXX)
chmod 755 "$work"

# Every process this run starts carries this variable, and so do the jobs (sbatch passes on the
# submitter's environment). The job steps between slurmd and the jobs write their process title over theirs,
# but hold files of this run open (slurmd's log, the job's output). The cleanup finds them all so, stragglers
# included, and no other run's, whose folder differs.
export HYPNOVA_SLURM_TEST="$work"
mark="HYPNOVA_SLURM_TEST=$work"
marked() {
    {
        grep -lzxF "$mark" /proc/[0-9]*/environ | sed 's|^/proc/\([0-9]*\)/environ$|\1|'
        find /proc/[0-9]*/fd -maxdepth 1 -lname "$work/*" | sed 's|^/proc/\([0-9]*\)/fd/.*$|\1|'
    } 2> /dev/null | sort -u | grep -vx "$$" || true
}
# TERM to the processes that the command given lists, then KILL to those it still lists five seconds later
# (slurmd takes no notice of TERM while it tries to reach a controller, nor does a job step that cannot
# report its end); returns when they are gone.
stop() {
    local pids signal=TERM
    pids=$("$@")
    while [ -n "$pids" ]; do
        # shellcheck disable=SC2086 # one pid a word
        kill -s "$signal" $pids 2> /dev/null || true
        for _ in $(seq 50); do
            sleep 0.1
            pids=$("$@")
            [ -n "$pids" ] || return 0
        done
        [ "$signal" = TERM ] || return 0
        signal=KILL
    done
}
# The daemons' sessions (their pids), and the marked processes outside them: the jobs, their steps, sbatch
# and whatever else of this script's still runs.
daemons=()
marked_jobs() {
    local pid sid
    for pid in $(marked); do
        sid=$(ps -o sid= -p "$pid") || continue
        case " ${daemons[*]} " in *" ${sid// /} "*) ;; *) echo "$pid" ;; esac
    done
}
# The jobs first, while the daemons they report their end to still run. What the cleanup itself starts is
# not marked.
cleanup() {
    unset HYPNOVA_SLURM_TEST
    stop marked_jobs
    stop marked
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# munge: a key and a daemon of our own, on a socket of our own. The daemons run in sessions of their own
# (setsid execs in place, since a script's background job leads no process group), out of reach of a ^C to
# this script's process group: they would end at it, while a script and an sbatch --wait that ignore it (as
# a job started with & does) would wait for them for ever. The cleanup stops them, after the jobs.
mkdir -p "$work/munge"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge/munge.key"
socket="$work/munge/munge.socket"
setsid /usr/sbin/munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" --seed-file="$work/munge/seed" \
    > "$work/munge/munged.out" 2>&1 &
munged=$!
daemons+=("$munged")
for _ in $(seq 50); do
    if [ -S "$socket" ] || ! kill -0 "$munged" 2> /dev/null; then break; fi
    sleep 0.1
done
if [ ! -S "$socket" ]; then
    echo "test-slurm: munged did not start" >&2
    tail -n 20 "$work"/munge/munged.* >&2 || true
    exit 1
fi

# Two TCP ports that nothing listens on, as the kernel hands them out (perl-base is part of every Debian).
free_ports() {
    perl -MIO::Socket::INET -e '
        my @s = map { IO::Socket::INET->new(Listen => 1, LocalAddr => "0.0.0.0", LocalPort => 0)
                      or die "test-slurm: no free port: $!\n" } 1 .. 2;
        print join(" ", map { $_->sockport } @s), "\n";'
}

host=$(hostname -s)
cpus=$(nproc)
export SLURM_CONF="$work/slurm.conf"
# Another program may take a port between the choice and the daemons' bind; the start is then tried again
# on new ports, each try with state, spool and logs of its own.
up=""
for try in 1 2 3; do
    read -r ctld_port slurmd_port < <(free_ports)
    run="$work/try$try"
    mkdir -p "$run/state" "$run/spool"
    cat > "$SLURM_CONF" <<CONF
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
StateSaveLocation=$run/state
SlurmdSpoolDir=$run/spool
SlurmctldPidFile=$run/slurmctld.pid
SlurmdPidFile=$run/slurmd.pid
SlurmctldLogFile=$run/slurmctld.log
SlurmdLogFile=$run/slurmd.log
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1024 State=UNKNOWN
PartitionName=cohort Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
    setsid /usr/sbin/slurmctld -D -i -f "$SLURM_CONF" > "$run/slurmctld.out" 2>&1 &
    slurmctld=$!
    setsid /usr/sbin/slurmd -D -f "$SLURM_CONF" > "$run/slurmd.out" 2>&1 &
    slurmd=$!
    daemons+=("$slurmctld" "$slurmd")
    # A client's call is bounded: a port taken by a program that never answers would hold it for long.
    state=""
    for _ in $(seq 150); do
        if ! kill -0 "$slurmctld" 2> /dev/null || ! kill -0 "$slurmd" 2> /dev/null; then break; fi
        state=$(timeout 5 sinfo -h -n "$host" -o %T 2> /dev/null || true)
        case "$state" in idle | mixed | allocated) break ;; esac
        sleep 0.2
    done
    if grep -qE 'idle|mixed' <<< "$state"; then
        up=1
        break
    fi
    # Only a port taken meanwhile is worth another try. Nothing of this one is kept: no need to let its
    # daemons end in order.
    grep -qs 'Address already in use' "$run"/*.log "$run"/*.out || break
    kill -KILL "$slurmctld" "$slurmd" 2> /dev/null || true
    wait "$slurmctld" "$slurmd" 2> /dev/null || true
done
if [ -z "$up" ]; then
    echo "test-slurm: the node did not come up (ports $ctld_port and $slurmd_port)" >&2
    tail -n 20 "$run"/*.log "$run"/*.out >&2 || true
    exit 1
fi

"$build/tools/make_cohort" "$nights" "$work"
echo "not an EDF file" > "$work/broken.edf"
ls "$work"/*.edf > "$work/list.txt"
export HYPNOVA_ANALYSE="$build/src/app/hypnova-analyse"
cd "$work"
# The nights' notes on stderr are shown only if the run does not end as it must.
status=0
"$HYPNOVA_ANALYSE" --list list.txt --csv single.csv 2> single.err || status=$?
if [ "$status" -ne 1 ]; then
    tail -n 20 single.err >&2
    echo "test-slurm: the single run ended with $status, not 1" >&2
    exit 1
fi
status=0
SBATCH_WAIT=1 bash "$root/scripts/cohort/slurm.sh" list.txt slurm.csv "$shards" parts > /dev/null ||
    status=$?
if [ "$status" -ne 1 ]; then
    echo "test-slurm: the merge job ended with $status, not 1" >&2
    tail -n 5 parts/*.log >&2 || true
    exit 1
fi
cmp single.csv slurm.csv
echo "test-slurm: $nights nights and a broken file in $shards array tasks: the single run's table"
