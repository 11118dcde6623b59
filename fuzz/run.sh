#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, seeded from the conformance files and fixtures.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
testdata="$here/../../shared/testdata"
work="$build/corpus"
mkdir -p "$work"
status=0
for target in bmp png jpeg; do
    corpus="$work/$target"
    mkdir -p "$corpus"
    seeds=("$here/corpus/$target")
    case $target in
        png) seeds+=("$testdata/pngsuite" "$testdata/libpng-pngsuite" "$testdata/testpngs") ;;
        jpeg) seeds+=("$testdata/photos") ;;
        bmp) seeds+=("$testdata/photos") ;;
    esac
    existing=()
    for s in "${seeds[@]}"; do [ -d "$s" ] && existing+=("$s"); done
    echo "== fuzz_$target for ${seconds}s"
    "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -artifact_prefix="$build/fuzz_$target-" "$corpus" "${existing[@]}" || status=1
done
exit $status
