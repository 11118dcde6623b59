#!/usr/bin/env bash
# Peak memory of mottel-convert on the 6000 x 4000 picture as a BMP, against the raster's size.
# Usage: bench/compare_memory.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
picture="$work/bench24mp.bmp"
raster=$((6000 * 4000 * 3))
for mode in color2 color4 "color2 --pre-blur --median --post-blur"; do
    peak=$( { /usr/bin/time -f '%M' "$build/src/cli/mottel-convert" --mode $mode "$picture" "$work/out.bmp" >/dev/null; } 2>&1 | tail -n 1)
    awk -v mode="$mode" -v kb="$peak" -v raster="$raster" \
        'BEGIN { printf "mottel-convert --mode %-32s peak %7.1f MB = %.2f x the raster (%.1f MB)\n", mode, kb / 1024, kb * 1024 / raster, raster / 1048576 }'
done
rm -f "$work/out.bmp"
