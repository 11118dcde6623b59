#!/usr/bin/env bash
# The whole picture, JPEG in, dots, PNG out, side by side with ImageMagick's two-colour dither.
# Usage: bench/compare_imagemagick.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
jpeg="$work/bench24mp.jpg"
[ -s "$jpeg" ] || convert "$work/bench24mp.bmp" -quality 90 "$jpeg"
convert_bin="$build/src/cli/mottel-convert"
csv="$work/imagemagick.csv"
hyperfine --warmup 1 --runs 5 --export-csv "$csv" \
    -n magick "convert $jpeg -colorspace Gray -dither FloydSteinberg -monochrome $work/magick.png" \
    -n color2 "$convert_bin --mode color2 $jpeg $work/color2.png" \
    -n color4 "$convert_bin --mode color4 $jpeg $work/color4.png" \
    -n color2-indexed "$convert_bin --mode color2 --indexed $jpeg $work/color2-indexed.png" >/dev/null
awk -F, 'NR > 1 { gsub(/"/, "", $1); mean[$1] = $2; order[n++] = $1 }
    END { for (i = 0; i < n; i++)
              printf "%-16s %7.3f s   ImageMagick / this = %.2f\n", order[i], mean[order[i]], mean["magick"] / mean[order[i]] }' "$csv"
ls -l "$work"/color2.png "$work"/color2-indexed.png "$work"/magick.png | awk '{ printf "%12d bytes  %s\n", $5, $NF }'
rm -f "$work"/magick.png "$work"/color2.png "$work"/color4.png "$work"/color2-indexed.png
