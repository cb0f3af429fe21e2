#!/usr/bin/env bash
# Checks the releases that scripts/package wrote into DIST, from the outside: the shipped
# programs are stripped (no debug sections, no symbol table) with their resources intact; the
# .deb passes lintian with no error and no warning, its manual pages render without warnings,
# its AppStream metadata and desktop entry pass appstreamcli and desktop-file-validate; the
# winget and Scoop manifests (manifests_check.py); the installer under Wine
# (installer_check.py). Prints one line per group and exits non-zero on any failure.
# Usage: tests/package/release_check.sh DIST
# Needs DISPLAY and WINEPREFIX as scripts/test sets them (it runs this after the suites).
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
[ $# -eq 1 ] && [ -d "$1" ] || { echo "usage: tests/package/release_check.sh DIST"; exit 2; }
dist=$(cd "$1" && pwd)
version=0.9
failed=0
fail() { echo "release_check: FAILED: $*"; failed=1; }

work="$root/build/release-check"
rm -rf "$work"
mkdir -p "$work"
deb="$dist/tallywick_${version}_amd64.deb"
zip_path="$dist/Tallywick-$version-win64.zip"
setup="$dist/Tallywick-$version-setup.exe"

#~ Stripped programs, resources kept.
unzip -q "$zip_path" -d "$work/zip"
mkdir -p "$work/deb" "$work/tgz"
dpkg-deb -x "$deb" "$work/deb"
tar -xzf "$dist/tallywick-$version-linux-amd64.tar.gz" -C "$work/tgz"
for pair in Tallywick.exe:app/Tallywick.exe tallywick-eval.exe:cli/tallywick-eval.exe; do
  shipped="$work/zip/Tallywick-$version/${pair%%:*}"
  built="$root/build/win64/${pair#*:}"
  sections=$(x86_64-w64-mingw32-objdump -h "$shipped" | awk '$1 ~ /^[0-9]+$/ {print $2}')
  if grep -q '^\.debug' <<<"$sections"; then fail "${pair%%:*} in the zip has debug sections"; fi
  x86_64-w64-mingw32-nm "$shipped" 2>&1 | grep -q 'no symbols' || fail "${pair%%:*} in the zip keeps its symbols"
  # The resources (icon, version information, manifest) are the build's, byte for byte.
  if x86_64-w64-mingw32-objdump -h "$built" | awk '{print $2}' | grep -qx '\.rsrc'; then
    x86_64-w64-mingw32-objcopy -O binary -j .rsrc "$built" "$work/built.rsrc"
    x86_64-w64-mingw32-objcopy -O binary -j .rsrc "$shipped" "$work/shipped.rsrc"
    cmp -s "$work/built.rsrc" "$work/shipped.rsrc" || fail "${pair%%:*} in the zip lost resources"
  fi
done
# Tallywick.exe's version information and icon are among them.
python3 - "$work/shipped.rsrc" <<'PY' || fail "Tallywick.exe in the zip has no version information or icon"
import sys
data = open(sys.argv[1], "rb").read()
assert "VS_VERSION_INFO".encode("utf-16-le") in data and "0.9".encode("utf-16-le") in data
assert b"\x89PNG" in data or b"\x28\x00\x00\x00" in data   # an icon image: PNG or BITMAPINFOHEADER
PY
for f in "$work/deb/usr/bin/tallywick" "$work/deb/usr/bin/tallywick-eval" \
         "$work/tgz/tallywick-$version-linux-amd64/usr/bin/tallywick"; do
  if readelf -S "$f" | grep -qE '\.debug_|\.symtab'; then fail "$f is not stripped"; fi
done
[ "$failed" -eq 0 ] && echo "release_check: shipped programs stripped, resources kept"

#~ The .deb by Debian's checkers.
group_failed=$failed
failed=0
lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1)
lintian_rc=$?
lintian_out=$(grep -v 'running with root privileges' <<<"$lintian_out")
if [ $lintian_rc -ne 0 ] || grep -qE '^[EW]: ' <<<"$lintian_out"; then
  echo "$lintian_out"
  fail "lintian reports errors or warnings on $deb"
fi
for page in tallywick tallywick-eval; do
  gz="$work/deb/usr/share/man/man1/$page.1.gz"
  [ -f "$gz" ] || { fail "no $page(1) in the .deb"; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns on $page(1): $warnings"
  text=$(MANWIDTH=80 man -l "$gz" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "$page(1) has no $section section"
  done
done
grep -q 'remember.state' <<<"$(MANWIDTH=80 man -l "$work/deb/usr/share/man/man1/tallywick.1.gz" 2>/dev/null)" ||
  fail "tallywick(1) does not name the state file"
metainfo="$work/deb/usr/share/metainfo/org.tallywick.Tallywick.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 || { cat "$work/appstream.txt"; fail "appstreamcli refuses $metainfo"; }
appstreamcli validate-tree --no-net "$work/deb" >"$work/appstream-tree.txt" 2>&1 || { cat "$work/appstream-tree.txt"; fail "appstreamcli refuses the .deb's tree"; }
python3 - "$metainfo" "$work/deb/usr/share/applications" <<'PY' || fail "the metainfo lacks a field"
import os, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for tag in ("id", "name", "summary", "description", "metadata_license", "project_license",
            "launchable", "screenshots/screenshot/image", "releases/release"):
    node = root.find(tag)
    assert node is not None, tag
    assert (node.text or "").strip() or len(node) or node.attrib, tag
assert root.find("releases/release").get("version") == "0.9"
assert os.path.isfile(os.path.join(sys.argv[2], root.find("launchable").text)), "launchable"
PY
desktop-file-validate "$work/deb/usr/share/applications/tallywick.desktop" || fail "desktop-file-validate refuses the desktop entry"
[ "$failed" -eq 0 ] && echo "release_check: lintian, man, appstreamcli and desktop-file-validate accept the .deb"
failed=$((failed | group_failed))

#~ The manifests, then the installer under Wine.
python3 tests/package/manifests_check.py "$dist" "$version" || failed=1
python3 tests/package/installer_check.py "$setup" "$zip_path" || failed=1

exit $failed
