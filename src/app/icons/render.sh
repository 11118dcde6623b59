#!/usr/bin/env bash
# Renders the action icons from their source art: each actionNN.svg (drawn on a 16 x 16 grid)
# becomes actionNN.png at 16 x 16 and actionNN@2x.png at 32 x 32. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
for svg in action??.svg; do
    name=${svg%.svg}
    convert -background none -density 96 "$svg" -strip "PNG32:$name.png"
    convert -background none -density 192 "$svg" -strip "PNG32:$name@2x.png"
done
