#!/usr/bin/env bash
# Renders the application icon's source art, mottel.svg, into the PNG sizes the program and the
# desktop's icon theme use. Run it after changing the SVG and commit the PNGs with it.
# Needs ImageMagick with SVG support (Debian: imagemagick).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    # Rendered at the target size's density, not scaled down from one large bitmap, so small
    # sizes keep their dots round.
    density=$(( 96 * size / 256 ))
    convert -background none -density "$((density < 8 ? 8 : density))" mottel.svg \
        -resize "${size}x${size}" -strip "PNG32:mottel-${size}.png"
done
