#!/bin/bash
# A one-node Slurm cluster on localhost for the tests and the benchmark,
# everything (keys, state, logs, sockets) in one folder.
#   local_slurm.sh start DIR   starts munged, slurmctld and slurmd; prints
#                              the SLURM_CONF to export; status 77 when this
#                              machine cannot run them (not root, not installed)
#   local_slurm.sh stop DIR    stops the daemons it started, by their process ids
set -euo pipefail

command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

stop() {
    for name in slurmd slurmctld munged; do
        [ -f "$dir/$name.pid" ] || continue
        pid="$(cat "$dir/$name.pid")"
        kill "$pid" 2>/dev/null || true
        # Up to a minute each; then it is made to stop.
        for _ in $(seq 600); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$pid" 2>/dev/null || true
        rm -f "$dir/$name.pid"
    done
}

if [ "$command" = stop ]; then
    stop
    exit 0
fi

for program in munged mungekey slurmctld slurmd sbatch squeue scontrol; do
    if ! command -v "$program" > /dev/null && [ ! -x "/usr/sbin/$program" ]; then
        echo "local_slurm: $program is not installed (Debian packages slurm-wlm and munge)" >&2
        exit 77
    fi
done
if [ "$(id -u)" -ne 0 ]; then
    echo "local_slurm: slurmd runs jobs as their users, so it must be started as root" >&2
    exit 77
fi
export PATH="$PATH:/usr/sbin"

mkdir -p "$dir"/{state,spool,cgroup}
dir="$(cd "$dir" && pwd)"
node="$(hostname -s)"
mungekey --create --keyfile="$dir/munge.key" --force 2> /dev/null
chmod 600 "$dir/munge.key"
ctld_port="$(free_port)"
slurmd_port="$(free_port)"
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port="$(free_port)"; done
cat > "$dir/slurm.conf" <<CONF
ClusterName=velltest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.own.pid
SlurmdPidFile=$dir/slurmd.own.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SlurmdTimeout=300
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=debug Nodes=ALL Default=YES MaxTime=INFINITE State=UP
CONF
# The cgroup v2 default needs dbus (systemd); a private v1 mount point does not.
cat > "$dir/cgroup.conf" <<CONF
CgroupPlugin=cgroup/v1
CgroupMountpoint=$dir/cgroup
CONF
export SLURM_CONF="$dir/slurm.conf"

started() {
    "$@" < /dev/null &
    echo $! > "$dir/$(basename "$1").pid"
}
started munged --foreground --force --key-file="$dir/munge.key" --socket="$dir/munge.socket" \
    --pid-file="$dir/munged.own.pid" --log-file="$dir/munged.log" --seed-file="$dir/munged.seed" > "$dir/munged.out" 2>&1
for _ in $(seq 300); do
    [ -S "$dir/munge.socket" ] && break
    sleep 0.1
done
started slurmctld -D -f "$SLURM_CONF" > "$dir/slurmctld.out" 2>&1
started slurmd -D -f "$SLURM_CONF" > "$dir/slurmd.out" 2>&1

# Ready once the node takes jobs: up to two minutes.
for _ in $(seq 1200); do
    if sinfo --noheader --format=%t 2> /dev/null | grep -qE '^(idle|mix|alloc)'; then
        echo "$SLURM_CONF"
        exit 0
    fi
    sleep 0.1
done
echo "local_slurm: the node did not come up; the logs:" >&2
tail -n 20 "$dir"/slurmctld.log "$dir"/slurmd.log "$dir"/*.out >&2 || true
stop
exit 1
