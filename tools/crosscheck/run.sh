#!/usr/bin/env bash
# Builds the engine digest for this machine (the x87 unit does the extended precision) and for
# aarch64 (128-bit long double: the software path), runs the second under qemu, and compares.
# Needs: apt-get install g++-aarch64-linux-gnu qemu-user-static
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-/tmp/mottel-crosscheck}
mkdir -p "$out"
photo="$root/../shared/testdata/photos/chelsea_24bit.bmp"
sources=("$here/engine_digest.cpp" "$root"/src/engine/*.cpp "$root/src/pipeline/Conversion.cpp"
         "$root/src/platform/Bitmap.cpp" "$root/src/platform/BmpCodec.cpp" "$root/src/platform/Graphic.cpp"
         "$root/src/platform/SizeLimits.cpp" "$root/src/platform/Stream.cpp")
flags=(-std=c++20 -O2 -ffp-contract=off -fno-fast-math -I"$root/src" -pthread)
g++ "${flags[@]}" "${sources[@]}" -o "$out/digest-native"
aarch64-linux-gnu-g++ "${flags[@]}" -static "${sources[@]}" -o "$out/digest-aarch64"
"$out/digest-native" "$photo" > "$out/native.txt"
qemu-aarch64-static "$out/digest-aarch64" "$photo" > "$out/aarch64.txt"
cat "$out/native.txt"
if diff -u "$out/native.txt" "$out/aarch64.txt"; then
    echo "aarch64 (software extended precision) gives the same bits as $(uname -m)"
else
    echo "aarch64 differs from $(uname -m)" >&2
    exit 1
fi
