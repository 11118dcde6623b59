#!/usr/bin/env bash
# make run: starts the desktop program (with the arguments given as ARGS), or, where it was
# not built, converts the shipped sample picture with the batch converter.
set -euo pipefail
build=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -x "$build/src/app/mottel" ]; then
    exec "$build/src/app/mottel" "$@"
fi
out="$build/sample-dots.bmp"
"$build/src/cli/mottel-convert" --mode color2 "${1:-$here/data/sample.bmp}" "$out"
echo "Converted ${1:-data/sample.bmp} into a two-colour dot picture: $out"
