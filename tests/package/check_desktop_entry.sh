#!/usr/bin/env bash
# The menu entry, the icon and the AppStream entry share one application id, pass the
# freedesktop and AppStream validators, and the AppStream entry's newest release is this version.
# Usage: check_desktop_entry.sh PREFIX_DIR VERSION
set -uo pipefail
usr=$1 version=$2
failed=0
fail() { echo "FAILED: $*"; failed=1; }

metainfo=("$usr"/share/metainfo/*.metainfo.xml)
[[ ${#metainfo[@]} == 1 && -f ${metainfo[0]} ]] || { echo "FAILED: not one AppStream entry: ${metainfo[*]}"; exit 1; }
id=$(basename "${metainfo[0]}" .metainfo.xml)

appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli validate"
desktop=$usr/share/applications/$id.desktop
[[ -f $desktop ]] || fail "no menu entry $id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"

grep -qx "  <id>$id</id>" "${metainfo[0]}" || fail "the AppStream id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "${metainfo[0]}" || fail "the AppStream entry does not launch $id.desktop"
grep -qx "Icon=$id" "$desktop" || fail "the menu entry's icon is not $id"
for icon in 16x16 24x24 32x32 48x48 64x64 128x128 256x256; do
    [[ -f $usr/share/icons/hicolor/$icon/apps/$id.png ]] || fail "no $icon icon named $id"
done
[[ -f $usr/share/icons/hicolor/scalable/apps/$id.svg ]] || fail "no scalable icon named $id"

newest=$(grep -o '<release version="[^"]*"' "${metainfo[0]}" | head -1 | cut -d'"' -f2)
[[ $newest == "$version" ]] || fail "the newest AppStream release is $newest, the program is $version"

# Every picture type the menu entry opens is one the AppStream entry names, and back.
opens=$(grep '^MimeType=' "$desktop" | cut -d= -f2 | tr ';' '\n' | grep -E '^image/(bmp|jpeg|png)$' | sort -u)
names=$(grep -o '<mediatype>[^<]*' "${metainfo[0]}" | cut -d'>' -f2 | sort -u)
[[ $opens == "$names" ]] || fail "the entry opens [$opens], the AppStream entry names [$names]"

[[ $failed == 0 ]] && echo "desktop entry, icon and AppStream entry $id: fine"
exit $failed
