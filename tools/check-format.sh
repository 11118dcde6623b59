#!/usr/bin/env bash
# Checks that every tracked C++ file is laid out as .clang-format says, and changes nothing;
# clang-format names each place that differs. With --fix it rewrites the files instead.
# Usage: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed (the Debian package clang-format)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    clang-format -i -- "${files[@]}"
else
    clang-format --dry-run --Werror -- "${files[@]}"
    echo "check-format: ${#files[@]} files laid out as .clang-format says"
fi
