#!/usr/bin/env bash
# The README's recipe for a collection spread over several machines with GNU parallel, run with
# this machine as the only host (--sshlogin 2/:, two jobs at once): every result is the one a
# single mottel-convert --output-dir run gives, byte for byte but for the PNG time stamp, and a
# file that fails makes the whole run report failure.
# Usage: parallel_recipe_test.sh MOTTEL_CONVERT TESTDATA_DIR
set -uo pipefail
export LC_ALL=C
convert=$1 testdata=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# parallel keeps its state under ~/.parallel; the recipe calls mottel-convert by its name.
export HOME=$work PATH=$(dirname "$convert"):$PATH
cd "$work" || exit 1

byte() { printf "\\$(printf %03o "$1")"; }
le16() { byte $(($1 & 255)); byte $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
# A 24-bit BMP of random pixels, so that no two pictures are alike.
random_bmp() {
    local width=$1 height=$2 file=$3
    local size=$((((width * 3 + 3) / 4 * 4) * height))
    {
        printf BM; le32 $((54 + size)); le32 0; le32 54
        le32 40; le32 "$width"; le32 "$height"; le16 1; le16 24; le32 0; le32 "$size"; le32 2835; le32 2835; le32 0; le32 0
        head -c "$size" /dev/urandom
    } >"$file"
}

mkdir photos
for i in $(seq 10 57); do
    random_bmp "$i" $((i / 2 + 3)) "photos/p$i.bmp"
done
cp "$testdata/photos/ladybird.jpg" "$testdata/photos/camera.png" photos/
[[ $(ls photos | wc -l) == 50 ]] || fail "not 50 pictures"

# The recipe as the README gives it, with the hosts replaced by this machine alone.
recipe() {
    find photos -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' -o -iname '*.bmp' \) -print0 |
        parallel -0 --sshlogin 2/: --transferfile {} --return dots/{/.}.png --cleanup \
            mottel-convert --mode color4 {} --output-dir dots
}

"$convert" --mode color4 photos/* --output-dir reference || fail "the reference run failed"
recipe 2>parallel.err || fail "the recipe failed: $(cat parallel.err)"

# Our PNG writer puts the 19-byte tIME chunk right after the header, at byte 33.
same_png() {
    [[ $(tail -c +38 "$1" | head -c 4) == tIME && $(tail -c +38 "$2" | head -c 4) == tIME ]] &&
        cmp -s <(head -c 33 "$1") <(head -c 33 "$2") &&
        cmp -s <(tail -c +53 "$1") <(tail -c +53 "$2")
}
compared=0
for expected in reference/*.png; do
    name=${expected#reference/}
    if [[ ! -f dots/$name ]]; then
        fail "the recipe made no dots/$name"
    elif ! same_png "$expected" "dots/$name"; then
        fail "dots/$name differs from one mottel-convert run's result"
    fi
    compared=$((compared + 1))
done
[[ $compared == 50 ]] || fail "compared $compared results, not 50"
[[ $(ls dots | wc -l) == 50 ]] || fail "the recipe made $(ls dots | wc -l) files, not 50"

# One broken picture among the others: the run reports failure, names it, and the others are made.
rm -rf dots
printf 'BM not really a picture' >photos/broken.bmp
if recipe 2>parallel.err; then
    fail "a run with a broken picture reported success"
fi
grep -q "photos/broken.bmp: " parallel.err || fail "the broken picture is not named: $(cat parallel.err)"
[[ $(ls dots | wc -l) == 50 ]] || fail "after one failure the recipe made $(ls dots | wc -l) files, not 50"
[[ ! -e dots/broken.png ]] || fail "the broken picture left an output"

[[ $failed == 0 ]] && echo "parallel recipe: 50 pictures as one run makes them; a failure fails the run"
exit $failed
