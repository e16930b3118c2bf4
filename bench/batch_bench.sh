#!/bin/bash
# vell-batch here (-j 2) against the same manifest through Slurm on a
# one-node cluster on this machine (tests/batch/local_slurm.sh): wall time
# of both and what going through Slurm costs per array task.
#   alignment: 200 clips of 3 s against 4 bases of 60 s (4 items, 4 tasks)
#   levels:    200 files of 10 s (200 items), as 200 tasks and as 4
# Usage: bench/batch_bench.sh [BUILD_DIR]   (as root, with slurm-wlm and munge)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
vell_batch="$build/src/batch/vell-batch"
work="$(mktemp -d)"
cluster="$work/cluster"
trap 'SLURM_CONF="$cluster/slurm.conf" scancel --quiet --user="$(id -un)" 2> /dev/null || true;
      "$root/tests/batch/local_slurm.sh" stop "$cluster"; rm -rf "$work"' EXIT

export SLURM_CONF="$("$root/tests/batch/local_slurm.sh" start "$cluster")"
export PATH="$PATH:/usr/sbin"
cd "$work"
mkdir media
echo "base,track" > align.csv
echo "file" > levels.csv
for b in 1 2 3 4; do
    sox -n -r 16000 -b 16 "media/base$b.wav" synth 60 pinknoise vol 0.5 2> /dev/null
    for c in $(seq 50); do
        sox "media/base$b.wav" "media/clip$b-$c.wav" trim "$((c % 55)).$((c * 7 % 10))" 3
        echo "media/base$b.wav,media/clip$b-$c.wav" >> align.csv
    done
done
for f in $(seq 200); do
    sox -n -r 16000 -b 16 "media/level$f.wav" synth 10 sine "$((200 + f))" vol 0.3 2> /dev/null
    echo "media/level$f.wav" >> levels.csv
done

# Wall seconds of a command, which must succeed.
wall() {
    local start end
    start=$(date +%s.%N)
    "$@" 2> "$work/last.err" || { cat "$work/last.err" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
report() {
    local name="$1" tasks="$2" here="$3" slurm="$4"
    printf '%-34s here -j 2 %7.2f s   Slurm %7.2f s   %+.3f s per task (%d tasks)\n' \
        "$name" "$here" "$slurm" "$(awk -v h="$here" -v s="$slurm" -v t="$tasks" 'BEGIN { print (s - h) / t }')" "$tasks"
}
a_here=$(wall "$vell_batch" align align.csv --out a-here -j 2)
a_slurm=$(wall "$vell_batch" align align.csv --out a-slurm --slurm)
cmp -s a-here/report.json a-slurm/report.json || { echo "alignment reports differ" >&2; exit 1; }
l_here=$(wall "$vell_batch" levels levels.csv --seconds 2 --percent 30 --out l-here -j 2)
l_slurm=$(wall "$vell_batch" levels levels.csv --seconds 2 --percent 30 --out l-slurm --slurm --max-tasks 200)
cmp -s l-here/report.json l-slurm/report.json || { echo "levels reports differ" >&2; exit 1; }
l_chunks=$(wall "$vell_batch" levels levels.csv --seconds 2 --percent 30 --out l-chunks --slurm --max-tasks 4)
cmp -s l-here/report.json l-chunks/report.json || { echo "levels reports differ" >&2; exit 1; }
report "align 200 clips, 4 bases" 4 "$a_here" "$a_slurm"
report "levels 200 files" 200 "$l_here" "$l_slurm"
report "levels 200 files, --max-tasks 4" 4 "$l_here" "$l_chunks"
