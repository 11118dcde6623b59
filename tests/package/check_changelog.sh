#!/usr/bin/env bash
# The package's documentation: the copyright file and a changelog whose newest entry is this
# version, in the form dpkg reads.
# Usage: check_changelog.sh PREFIX_DIR VERSION
set -uo pipefail
usr=$1 version=$2
failed=0
fail() { echo "FAILED: $*"; failed=1; }

doc=$usr/share/doc/mottel
[[ -f $doc/copyright ]] || fail "no copyright file"
changelog=$(gzip -dc "$doc/changelog.gz") || fail "no changelog.gz"
newest=$(dpkg-parsechangelog -l- -SVersion <<<"$changelog") || fail "dpkg cannot read the changelog"
[[ $newest == "$version" ]] || fail "the changelog's newest entry is $newest, the program is $version"

[[ $failed == 0 ]] && echo "copyright and changelog: fine"
exit $failed
