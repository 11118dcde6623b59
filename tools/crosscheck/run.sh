#!/usr/bin/env bash
# Builds the engine digest for this machine (the x87 unit does the extended precision) and, with
# the toolchain file beside this script, for aarch64 (128-bit long double: the software path),
# which runs under qemu; then compares the two outputs.
# Needs: apt-get install g++-aarch64-linux-gnu qemu-user-static
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:-build/crosscheck}
for machine in native aarch64; do
    toolchain=()
    if [ "$machine" = aarch64 ]; then
        toolchain=(--toolchain "$here/aarch64-linux-gnu.cmake")
    fi
    cmake -S "$root" -B "$out/$machine" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMOTTEL_ENGINE_ONLY=ON \
        "${toolchain[@]}" > /dev/null
    cmake --build "$out/$machine"
done
native="$out/native/tools/crosscheck/digest.txt"
aarch64="$out/aarch64/tools/crosscheck/digest.txt"
cat "$native"
if diff -u "$native" "$aarch64"; then
    echo "aarch64 (software extended precision) gives the same bits as $(uname -m)"
else
    echo "aarch64 differs from $(uname -m)" >&2
    exit 1
fi
