#!/usr/bin/env bash
# Makes the 6000 x 4000 benchmark photograph (a centre crop of ladybird.jpg, upscaled 2.5x) as a
# 24-bit BMP, once; later runs reuse it. Usage: bench/make_picture.sh OUT.bmp
set -euo pipefail
out=$1
[ -s "$out" ] && exit 0
here=$(cd "$(dirname "$0")" && pwd)
photo="$here/../../shared/testdata/photos/ladybird.jpg"
mkdir -p "$(dirname "$out")"
# ImageMagick by its own name, since another convert may come first on the PATH.
magick=$(command -v convert-im6.q16 || command -v convert)
"$magick" "$photo" -gravity center -crop 2400x1600+0+0 +repage -resize '6000x4000!' -strip \
    -type TrueColor "BMP3:$out.tmp"
mv "$out.tmp" "$out"
