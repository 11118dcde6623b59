#!/usr/bin/env bash
# bash-completion finds the installed completion of mottel-convert by itself, and it completes
# the options, their values and the pictures the program reads.
# Usage: check_completion.sh PREFIX_DIR MOTTEL_CONVERT
set -uo pipefail
export LC_ALL=C
usr=$1 convert=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Only the staged tree's data folder, and no completions of the user's own.
export HOME=$work XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$usr/share
source /usr/share/bash-completion/bash_completion
__load_completion mottel-convert || { echo "FAILED: bash-completion does not find mottel-convert's completion"; exit 1; }
shopt -s extdebug
origin=$(declare -F _mottel_convert | cut -d' ' -f3-)
shopt -u extdebug
[[ $origin == "$usr/share/bash-completion/completions/mottel-convert" ]] || fail "completion loaded from '$origin'"
function=$(complete -p mottel-convert | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
[[ -n $function ]] || { echo "FAILED: no completion function registered"; exit 1; }

# What completing the last word of the line offers, sorted, on one line.
completions() {
    COMP_WORDS=(mottel-convert "$@")
    COMP_CWORD=$#
    COMP_LINE="mottel-convert $*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" mottel-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '
}
expect() {
    local want=$1
    shift
    local got
    got=$(completions "$@")
    [[ $got == "$want" ]] || fail "completing [$*]: got [$got], want [$want]"
}

cd "$work" || exit 1
mkdir pictures
touch photo.jpg scan.JPEG shot.PNG old.bmp notes.txt archive.tar pictures/inside.png
expect "color2 color4 mono none simple2" --mode ""
expect "color2 color4" --mode c
expect "bmp png" --format ""
expect "0 1 2 3 4 5 6 7 8 9" --png-level ""
expect "auto" --threshold ""
expect "pictures" --output-dir ""
expect "old.bmp photo.jpg pictures scan.JPEG shot.PNG" ""
expect "old.bmp photo.jpg pictures scan.JPEG shot.PNG" --mode color4 ""
expect "archive.tar notes.txt old.bmp photo.jpg pictures scan.JPEG shot.PNG" --files-from ""
expect "--png-level --post-blur --pre-blur" --p

# Every long option --help lists is offered.
offered=" $(completions --) "
for option in $("$convert" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    [[ $offered == *" $option "* ]] || fail "completing -- does not offer $option"
done

[[ $failed == 0 ]] && echo "bash completion: fine"
exit $failed
