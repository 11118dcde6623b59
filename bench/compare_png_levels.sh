#!/usr/bin/env bash
# mottel-convert's PNG compression levels on the 6000 x 4000 photograph: the whole command's time
# and the file's size for --png-level 1, 6 and 9, and without the option (zlib's default, 6),
# in the default two-colour form and with --indexed.
# Usage: bench/compare_png_levels.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
convert_bin="$build/src/cli/mottel-convert"
picture="$work/bench24mp.bmp"
csv="$work/png-levels.csv"
commands=()
for form in "" "--indexed"; do
    for level in default 1 6 9; do
        option=$([ "$level" = default ] || echo "--png-level $level")
        name="$([ -n "$form" ] && echo indexed || echo plain) $level"
        commands+=(-n "$name" "$convert_bin $form $option $picture $work/level.png")
    done
done
# Level 9 of the 24-bit form takes tens of seconds a run, so few runs and no warm-up.
hyperfine --runs 3 --export-csv "$csv" "${commands[@]}" >/dev/null
printf '%-18s %9s %14s\n' form/level "time (s)" "size (bytes)"
while IFS=, read -r name mean _; do
    [ "$name" = command ] && continue
    name=${name//\"/}
    form=${name% *} level=${name#* }
    option=$([ "$level" = default ] || echo "--png-level $level")
    flag=$([ "$form" = plain ] || echo "--indexed")
    "$convert_bin" $flag $option "$picture" "$work/level.png"
    printf '%-18s %9.3f %14d\n' "$name" "$mean" "$(stat -c %s "$work/level.png")"
done <"$csv"
rm -f "$work/level.png"
