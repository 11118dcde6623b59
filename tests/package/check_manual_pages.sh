#!/usr/bin/env bash
# The installed manual pages render without a warning from man and groff (the check lintian
# makes), and mottel-convert's page documents every option its --help lists.
# Usage: check_manual_pages.sh PREFIX_DIR MOTTEL_CONVERT
set -uo pipefail
usr=$1 convert=$2
failed=0
fail() { echo "FAILED: $*"; failed=1; }

for page in mottel mottel-convert; do
    file=$usr/share/man/man1/$page.1.gz
    if [[ ! -f $file ]]; then
        fail "$file is not installed"
        continue
    fi
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$page(1) renders with warnings:"$'\n'"$warnings"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null)
    grep -q "^NAME" <<<"$text" && grep -q "^ *$page - " <<<"$text" || fail "$page(1) has no NAME line for $page"
done

text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$usr/share/man/man1/mottel-convert.1.gz" 2>/dev/null)
for option in $("$convert" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$text" || fail "mottel-convert(1) does not document $option"
done

[[ $failed == 0 ]] && echo "manual pages: fine"
exit $failed
