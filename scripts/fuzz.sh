#!/bin/bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build-fuzz/ and
# runs each on its seeds for SECONDS (default 60): text seeds from
# fuzz/corpus/, binary ones made by fuzz/make_seeds.py. New inputs found go to
# build-fuzz/corpus/<target>, crashes to build-fuzz/crashes/.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(tamsic_wav_fuzz varnow_options_fuzz varnow_sound_fuzz varnow_media_fuzz rpc_player_fuzz mvcp_lines_fuzz
    mvcp_transport_fuzz sandbox_document_fuzz media_check_fuzz)
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVELL_FUZZ=ON -DVELL_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" > "$build/build.log" 2>&1 || {
    tail -40 "$build/build.log"; exit 1; }

mkdir -p "$build/crashes"
python3 "$root/fuzz/make_seeds.py" "$build/seeds"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# MLT's plugins keep allocations LeakSanitizer cannot attribute.
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
# CI repeats the same inputs from one run to the next; by hand each run explores anew.
seed=()
[ "${CI:-}" = true ] && seed=(-seed=1)
status=0
for target in "${targets[@]}"; do
    name="${target%_fuzz}"
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    for dir in "$root/fuzz/corpus/$name" "$build/seeds/$name"; do
        [ -d "$dir" ] && seeds+=("$dir")
    done
    log="$build/$target.log"
    echo "== $target: ${seconds} s"
    # -close_fd_mask=2: the libraries' own messages (gigabytes per hour) stay
    # out of the log; libFuzzer's and the sanitizers' reports still reach it.
    if "$build/fuzz/$target" "${seed[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
        -close_fd_mask=2 -artifact_prefix="$build/crashes/$target-" "$corpus" "${seeds[@]}" \
        > "$log" 2>&1; then
        grep -E "^#[0-9]+.*DONE|Done [0-9]+ runs" "$log" | tail -2
    else
        status=1
        grep -B5 -A40 -E "ERROR: |runtime error|deadly signal|timeout" "$log" | head -80
    fi
done
exit $status
