#!/bin/bash
# vell-batch through a real one-node Slurm cluster: the gathered report and
# timelines are the bytes of a local run; a killed task is run again by
# `resume`, and only it. Skipped (77) where Slurm cannot start, except in CI.
# Usage: slurm_batch_test.sh VELL_BATCH
set -euo pipefail
vell_batch="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
cluster="$work/cluster"

fail() { echo "FAIL: $*" >&2; exit 1; }
# Waits for a condition, up to `seconds`.
eventually() {
    local seconds="$1"; shift
    local until=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $until ] || return 1
        sleep 0.2
    done
}

finish() {
    status=$?
    if [ -f "$cluster/slurm.conf" ]; then
        SLURM_CONF="$cluster/slurm.conf" scancel --quiet --user="$(id -un)" 2> /dev/null || true
        "$here/local_slurm.sh" stop "$cluster"
    fi
    [ $status -eq 0 ] || tail -n 30 "$cluster"/slurmctld.log "$cluster"/slurmd.log 2> /dev/null >&2 || true
    rm -rf "$work"
    exit $status
}
trap finish EXIT

set +e
conf="$("$here/local_slurm.sh" start "$cluster")"
started=$?
set -e
if [ $started -ne 0 ]; then
    if [ "${CI:-}" = true ]; then
        fail "Slurm could not start here, and CI must run this test"
    fi
    echo "skipped: Slurm cannot start on this machine" >&2
    exit 77
fi
export SLURM_CONF="$conf"
export PATH="$PATH:/usr/sbin"

cd "$work"
mkdir media outputs
sox -n -r 16000 -b 16 media/master-a.wav synth 30 pinknoise vol 0.5
sox -n -r 16000 -b 16 media/master-b.wav synth 25 brownnoise vol 0.5
sox media/master-a.wav media/take1.wav trim 5 4
sox media/master-a.wav media/take2.wav trim 12 3
sox media/master-b.wav media/take3.wav trim 7 4
cat > align.csv <<CSV
base,track,output
media/master-a.wav,media/take1.wav,outputs/take1.wav
media/master-b.wav,media/take3.wav,outputs/take3.wav
media/master-a.wav,media/take2.wav,outputs/take2.wav
CSV

# Alignment: here, then through Slurm; the same bytes.
"$vell_batch" align align.csv --out here -j 2 -- -M 2> here.err || fail "local align: $(cat here.err)"
# A folder name with a blank and what sbatch would read as a pattern.
slurm="through slurm 100%a"
"$vell_batch" align align.csv --out "$slurm" --slurm --max-tasks 2 -- -M 2> slurm.err || fail "Slurm align: $(cat slurm.err)"
grep -q "submitted Slurm job" slurm.err || fail "no job submitted: $(cat slurm.err)"
grep -q '"status":"done"' here/report.json || fail "nothing done: $(cat here/report.json)"
cmp here/report.json "$slurm/report.json" || fail "the reports differ"
for t in here/timelines/*.mlt; do
    cmp "$t" "$slurm/timelines/$(basename "$t")" || fail "timeline $t differs"
done
[ "$(ls "$slurm/timelines" | wc -l)" -eq 2 ] || fail "one timeline per base expected: $(ls "$slurm/timelines")"
[ "$(ls "$slurm/slurm/"1-*.out | wc -l)" -eq 2 ] || fail "each task's Slurm output in the folder: $(ls "$slurm/slurm")"

# One recorder's takes shared out among processes and tasks: one varnow
# run, two, and three Slurm tasks (each reading the recorder once) give the
# same report and timeline bytes.
sox media/master-a.wav media/take4.wav trim 20 5
cat > one.csv <<CSV
base,track,output
media/master-a.wav,media/take1.wav,outputs/one-take1.wav
media/master-a.wav,media/take2.wav,outputs/one-take2.wav
media/master-a.wav,media/take4.wav,outputs/one-take4.wav
CSV
"$vell_batch" align one.csv --out one-j1 -j 1 -- --fps 29.97 2> one-j1.err || fail "one process: $(cat one-j1.err)"
"$vell_batch" align one.csv --out one-j2 -j 2 -- --fps 29.97 2> one-j2.err || fail "two processes: $(cat one-j2.err)"
grep -q "running 2 of 2 parts of 1 item, 2 at a time" one-j2.err || fail "not shared in two: $(cat one-j2.err)"
"$vell_batch" align one.csv --out one-slurm --slurm --max-tasks 3 -- --fps 29.97 2> one-slurm.err ||
    fail "three tasks: $(cat one-slurm.err)"
grep -q "for 3 of 3 parts of 1 item" one-slurm.err || fail "not shared in three: $(cat one-slurm.err)"
grep -q '"first_sample":320000,' one-j1/report.json || fail "take 4 misplaced: $(cat one-j1/report.json)"
for shared in one-j2 one-slurm; do
    cmp one-j1/report.json "$shared/report.json" || fail "$shared's report differs"
    cmp one-j1/timelines/1-master-a.mlt "$shared/timelines/1-master-a.mlt" || fail "$shared's timeline differs"
done
[ "$(ls one-slurm/slurm/1-*.out | wc -l)" -eq 3 ] || fail "three tasks expected: $(ls one-slurm/slurm)"

# Shoots, one vell-sync run each (devices by folder, or as named): here and
# through Slurm, the same bytes.
mkdir -p shoot/rec shoot/cam
cp media/master-a.wav shoot/rec/take.wav
sox media/master-a.wav shoot/cam/c1.wav trim 6 10
cat > sync.csv <<CSV
shoot,file,device
day,shoot/rec/take.wav,
day,shoot/cam/c1.wav,
other,media/master-b.wav,recorder
other,media/take3.wav,camera
CSV
"$vell_batch" sync sync.csv --out sync-here -j 2 2> sync-here.err || fail "local sync: $(cat sync-here.err)"
"$vell_batch" sync sync.csv --out sync-slurm --slurm --max-tasks 2 2> sync-slurm.err ||
    fail "Slurm sync: $(cat sync-slurm.err)"
grep -q "4 clips: 4 placed, 0 not placed" sync-slurm.err || fail "not every clip placed: $(cat sync-slurm.err)"
grep -q '"file":"'"$work"'/shoot/cam/c1.wav","device":"cam","placed":true,"start_seconds":6,' sync-here/report.json ||
    fail "the camera clip misplaced: $(cat sync-here/report.json)"
cmp sync-here/report.json sync-slurm/report.json || fail "the shoots' reports differ"
cmp sync-here/timelines/1-day.mlt sync-slurm/timelines/1-day.mlt || fail "the shoot's timeline differs"

# Levels, with one task killed while it runs: its file is a FIFO nobody
# writes, so its tamsic waits until the task is cancelled.
for n in 1 2 3; do sox -n -r 8000 -b 16 "media/level$n.wav" synth $((6 + n)) sine $((300 * n)) vol 0.$n; done
printf 'file\nmedia/level1.wav\nmedia/level2.wav\nmedia/level3.wav\n' > levels.csv
"$vell_batch" levels levels.csv --seconds 2 --percent 30 --out reference 2> reference.err ||
    fail "local levels: $(cat reference.err)"
mv media/level2.wav media/level2.real
mkfifo media/level2.wav
job="$("$vell_batch" levels levels.csv --seconds 2 --percent 30 --out killed --slurm --max-tasks 3 --no-wait 2> submit.err)" ||
    fail "submit: $(cat submit.err)"
[[ "$job" =~ ^[0-9]+$ ]] || fail "no job id printed: '$job'"
task_running() { squeue --noheader --jobs="${job}_1" --states=RUNNING --format=%i | grep -q .; }
others_done() { [ -f killed/items/1/status ] && [ -f killed/items/3/status ]; }
eventually 120 task_running || fail "task 1 never ran"
eventually 120 others_done || fail "items 1 and 3 never ended"
scancel "${job}_1"
job_gone() { ! squeue --noheader --jobs="$job" --format=%i 2> /dev/null | grep -q .; }
eventually 120 job_gone || fail "job $job never ended"

set +e
"$vell_batch" gather killed 2> gather.err
gathered=$?
set -e
[ $gathered -eq 2 ] || fail "gather after a killed task: status $gathered, $(cat gather.err)"
grep -q "item 2 (.*level2.wav, line 3)" gather.err || fail "the killed item is not named: $(cat gather.err)"
grep -q "what Slurm said of each task is in $work/killed/slurm/" gather.err || fail "no word of Slurm's output: $(cat gather.err)"
before="$(stat -c %Y.%i killed/items/1/status killed/items/3/status)"

rm media/level2.wav
mv media/level2.real media/level2.wav
"$vell_batch" resume killed 2> resume.err || fail "resume: $(cat resume.err)"
grep -q "for 1 of 3 items" resume.err || fail "resume ran more than the killed item: $(cat resume.err)"
[ "$before" = "$(stat -c %Y.%i killed/items/1/status killed/items/3/status)" ] || fail "done items were run again"
cmp reference/report.json killed/report.json || fail "the resumed report differs from a local run's"
echo "ok: align and sync here and through Slurm give the same bytes; a killed task is resumed alone"
