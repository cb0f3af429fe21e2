#!/usr/bin/env bash
# Checks the releases that scripts/package wrote into DIST, from the outside: the shipped
# programs are stripped (no debug sections, no symbol table, no .comment) with their resources
# intact, and the Linux ones in both the .deb and the tar.gz are hardened (full RELRO with
# bind-now, PIE, fortified functions, the stack protector); the .deb passes lintian --pedantic
# with no tag at all, its manual pages render without warnings, its AppStream metadata and
# desktop entry pass appstreamcli --pedantic and desktop-file-validate; the winget and Scoop
# manifests against their schemas (manifests_check.py); the user's manual in every release
# (README.md and the docs/ pages it links to, as in the source tree, every relative link
# reaching a shipped file); the installer under Wine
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
for f in "$work"/deb/usr/bin/tallywick{,-eval} "$work/tgz/tallywick-$version-linux-amd64"/usr/bin/tallywick{,-eval}; do
  if readelf -S "$f" | grep -qE '\.debug_|\.symtab|\.comment'; then fail "$f is not stripped"; fi
  # Hardened as dpkg-buildflags asks: read-only relocations resolved at start-up, a
  # position-independent executable, checked copies and a stack protector.
  readelf -lW "$f" | grep -q 'GNU_RELRO' || fail "$f has no RELRO segment"
  readelf -dW "$f" | grep -qE 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' || fail "$f is not linked with bind-now"
  readelf -hW "$f" | grep -q 'DYN (Position-Independent Executable' || fail "$f is not PIE"
  imports=$(nm -D --undefined-only "$f" | awk '{print $2}')
  grep -q '^__stack_chk_fail' <<<"$imports" || fail "$f has no stack protector"
  grep -qE '^__[a-z]+_chk@' <<<"$imports" || fail "$f calls no fortified function"
done
[ "$failed" -eq 0 ] && echo "release_check: shipped programs stripped (resources kept) and hardened"

#~ The .deb by Debian's checkers.
group_failed=$failed
failed=0
# Every tag lintian has, down to pedantic and informational ones.
lintian_out=$(lintian --pedantic -I --fail-on error,warning,info,pedantic "$deb" 2>&1)
lintian_rc=$?
lintian_out=$(grep -v 'running with root privileges' <<<"$lintian_out")
if [ $lintian_rc -ne 0 ] || grep -qE '^[EWIPXO]: ' <<<"$lintian_out"; then
  echo "$lintian_out"
  fail "lintian --pedantic -I reports tags on $deb"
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
# What each page must say besides: the window's state file, environment and screen readers;
# the evaluator's limits and the message past them.
page_text() { MANWIDTH=80 man -l "$work/deb/usr/share/man/man1/$1.1.gz" 2>/dev/null; }
for want in 'remember.state' '^ENVIRONMENT' 'XDG_STATE_HOME' 'Xft.dpi' 'NO_AT_BRIDGE' 'AT_SPI_BUS_ADDRESS' \
            'SDL_VIDEODRIVER' '^SCREEN READERS' 'Orca'; do
  grep -q "$want" <<<"$(page_text tallywick)" || fail "tallywick(1) does not have $want"
done
for want in '^LIMITS' '1 GiB' 'ERROR! HELP!!'; do
  grep -q "$want" <<<"$(page_text tallywick-eval)" || fail "tallywick-eval(1) does not have $want"
done
metainfo="$work/deb/usr/share/metainfo/org.tallywick.tallywick.metainfo.xml"
# --pedantic: hints too. appstreamcli succeeds with pedantic hints, so its report must hold none.
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.txt" 2>&1 &&
  ! grep -qE '^[EWIP]: ' "$work/appstream.txt" || { cat "$work/appstream.txt"; fail "appstreamcli --pedantic refuses $metainfo"; }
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
[ "$failed" -eq 0 ] && echo "release_check: lintian --pedantic -I, man, appstreamcli --pedantic and desktop-file-validate accept the .deb"
failed=$((failed | group_failed))

#~ The manual in every release: README.md with docs/manual.md and docs/installing.md beside it,
# the same bytes as the source tree's, and every relative link in the shipped pages reaching a
# file shipped beside them (the installed folder is the installer check's: it installs the zip's
# files).
group_failed=$failed
failed=0
python3 - "$root" "$work/zip/Tallywick-$version" "$work/deb/usr/share/doc/tallywick" \
  "$work/tgz/tallywick-$version-linux-amd64/usr/share/doc/tallywick" <<'PY' || fail "a release lacks the manual or has a broken link"
import os, re, sys
source, trees = sys.argv[1], sys.argv[2:]
ok = True
for tree in trees:
    for page in ("README.md", "docs/manual.md", "docs/installing.md"):
        path = os.path.join(tree, page)
        if not os.path.isfile(path):
            print(f"release_check: {page} is not in {tree}")
            ok = False
    for folder, _, names in os.walk(tree):
        for name in names:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, tree)
            if not name.endswith(".md"):
                continue
            text = open(path, "rb").read()
            origin = os.path.join(source, rel)
            if not os.path.isfile(origin) or open(origin, "rb").read() != text:
                print(f"release_check: {rel} in {tree} is not the source tree's")
                ok = False
            for target in re.findall(rb"\]\(([^)\s]+)\)", text):
                target = target.decode().split("#", 1)[0]
                if not target or re.match(r"^[a-z]+:", target):
                    continue
                if not os.path.isfile(os.path.normpath(os.path.join(folder, target))):
                    print(f"release_check: {rel} in {tree} links to {target}, which is not shipped")
                    ok = False
sys.exit(0 if ok else 1)
PY
[ "$failed" -eq 0 ] && echo "release_check: the zip, the .deb and the tar.gz ship README.md with the manual, every link reaching its page"
failed=$((failed | group_failed))

#~ The manifests, then the installer under Wine.
python3 tests/package/manifests_check.py "$dist" "$version" || failed=1
python3 tests/package/installer_check.py "$setup" "$zip_path" "$root/build/win64/tests/package/run_command.exe" || failed=1

exit $failed
