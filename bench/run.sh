#!/usr/bin/env bash
# Runs every benchmark of an optimised build. Usage: bench/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work="$build/bench-data"
mkdir -p "$work"
bash "$here/make_picture.sh" "$work/bench24mp.bmp"
export MOTTEL_BENCH_PICTURE="$work/bench24mp.bmp"

for program in engine_bench conversion_bench view_bench png_bench jpeg_bench softextended_bench; do
    if [ -x "$build/bench/$program" ]; then
        echo "== $program"
        "$build/bench/$program" --benchmark_min_time=1
    fi
done

for script in "$here"/compare_*.sh; do
    [ -e "$script" ] || continue
    echo "== $(basename "$script")"
    bash "$script" "$build" "$work"
done
