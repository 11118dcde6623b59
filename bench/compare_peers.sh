#!/usr/bin/env bash
# The whole job, whole processes side by side in one run, on the 6000 x 4000 photograph as a
# JPEG: mottel-convert against ImageMagick, GraphicsMagick, Netpbm's pipeline and libjpeg-turbo's
# djpeg (Debian's imagemagick, graphicsmagick, netpbm and libjpeg-turbo-progs), for
#   - a 1-bit PNG of Floyd-Steinberg-like dots (mottel-convert --indexed, colour2 dots),
#   - the default 24-bit PNG (mottel-convert's colour2 dots; the peers write the dithered grey
#     picture as an RGB PNG, which their zlib deflates as ours does),
#   - a BMP of the decoded picture (mottel-convert --mode none against djpeg -bmp),
# then each peer's time over ours, and the peak memory of each command (its largest process).
# The pipelines run their stages at once, as a shell runs them.
# With a second mottel-convert (an earlier build, say), it runs as "baseline" in every section.
# Usage: bench/compare_peers.sh BUILD_DIR WORK_DIR [RUNS [BASELINE_MOTTEL_CONVERT]]
set -euo pipefail
build=$1
work=$2
runs=${3:-5}
baseline=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/make_picture.sh" "$work/bench24mp.bmp"
jpeg="$work/bench24mp.jpg"
# Made once from the benchmark picture; ImageMagick's JPEG at quality 90 (about 2 MB).
magick=$(command -v convert-im6.q16 || command -v convert)
[ -s "$jpeg" ] || "$magick" "$work/bench24mp.bmp" -quality 90 "$jpeg"
mottel="$build/src/cli/mottel-convert"
out="$work/peers"
mkdir -p "$out"

# name|command, one per line; each section's first command is ours.
indexed=(
    "mottel|$mottel --mode color2 --indexed $jpeg $out/mottel-1bit.png"
    "netpbm|jpegtopnm $jpeg 2>/dev/null | ppmtopgm | pamditherbw -fs | pnmtopng > $out/netpbm-1bit.png"
    "graphicsmagick|gm convert $jpeg -colorspace Gray -monochrome $out/gm-1bit.png"
    "imagemagick|$magick $jpeg -colorspace Gray -dither FloydSteinberg -monochrome $out/im-1bit.png"
)
rgb=(
    "mottel|$mottel --mode color2 $jpeg $out/mottel-rgb.png"
    "netpbm|jpegtopnm $jpeg 2>/dev/null | ppmtopgm | pamditherbw -fs | pamtopnm | ppmtoppm | pnmtopng -force > $out/netpbm-rgb.png"
    "graphicsmagick|gm convert $jpeg -colorspace Gray -monochrome PNG24:$out/gm-rgb.png"
    "imagemagick|$magick $jpeg -colorspace Gray -dither FloydSteinberg -monochrome PNG24:$out/im-rgb.png"
)
bmp=(
    "mottel|$mottel --mode none $jpeg $out/mottel.bmp"
    "djpeg|djpeg -bmp $jpeg > $out/djpeg.bmp"
)

if [ -n "$baseline" ]; then
    indexed+=("baseline|$baseline --mode color2 --indexed $jpeg $out/baseline-1bit.png")
    rgb+=("baseline|$baseline --mode color2 $jpeg $out/baseline-rgb.png")
    bmp+=("baseline|$baseline --mode none $jpeg $out/baseline.bmp")
fi

compare() {
    local title=$1
    shift
    local args=() names=()
    for entry in "$@"; do
        names+=("${entry%%|*}")
        args+=(-n "${entry%%|*}" "${entry#*|}")
    done
    local csv="$out/$title.csv"
    hyperfine --warmup 1 --runs "$runs" --export-csv "$csv" "${args[@]}" >/dev/null
    echo "== $title (mean of $runs runs, side by side)"
    awk -F, 'NR > 1 { gsub(/"/, "", $1); mean[$1] = $2; order[n++] = $1 }
        END { for (i = 0; i < n; i++)
                  printf "  %-15s %7.3f s   %s / mottel = %6.2f   mottel / %s = %5.3f\n", order[i], mean[order[i]],
                         order[i], mean[order[i]] / mean[order[0]], order[i], mean[order[0]] / mean[order[i]] }' "$csv"
    for entry in "$@"; do
        local peak
        peak=$( { /usr/bin/time -f '%M' sh -c "${entry#*|}" >/dev/null; } 2>&1 | tail -n 1)
        printf "  %-15s peak %7.1f MB\n" "${entry%%|*}" "$(echo "$peak / 1024" | bc -l)"
    done
}

compare indexed-1bit-png "${indexed[@]}"
compare rgb-png "${rgb[@]}"
compare bmp "${bmp[@]}"
ls -l "$out"/*.png "$out"/*.bmp | awk '{ printf "%12d bytes  %s\n", $5, $NF }'
rm -f "$out"/*.png "$out"/*.bmp
