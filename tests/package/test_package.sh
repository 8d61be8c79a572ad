#!/usr/bin/env bash
# The Debian package end to end, made from the built tree BUILD by scripts/package.sh (which
# fails on a lintian error or warning):
#   - its version is the program's, the changelog's and the metainfo's latest release;
#   - Depends names the package of every library the program links and of every GStreamer
#     plug-in it loads (liblo7 for OSC named), and apt can install it here;
#   - installed into a scratch root, it holds exactly the program, its interface file, the
#     manual page, the documents, the two menu entries, the metainfo and the icons; the
#     program prints its version and usage without a display, and man finds its page;
#   - started there by a user who may write beside it, it makes no data folder there and
#     keeps its snapshots in the pictures folder;
#   - removed (not purged), it leaves nothing behind.
# Usage: test_package.sh BUILD SOURCE
set -euo pipefail
build="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
work="$(mktemp -d)"
source "$source_dir/scripts/xvfb.sh"
trap 'xvfb_stop; rm -rf "$work"' EXIT
# dpkg looks for ldconfig and its other helpers on PATH.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Prints a report and ends the test when it cannot go on.
stop() {
  echo "FAIL: $*" >&2
  exit 1
}

MR_PACKAGE_FROM="$build" MR_PACKAGE_OUT="$work" bash "$source_dir/scripts/package.sh" \
  || stop "scripts/package.sh failed"

program_version="$("$build/marbel-rowdrift" --version 2>&1)" \
  || stop "$build/marbel-rowdrift --version: $program_version"
version="${program_version#marbel-rowdrift }"
deb="$work/marbel-rowdrift_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || stop "no $deb; made: $(ls "$work")"

# --- Fields -----------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = marbel-rowdrift ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), program $version"
changelog_version="$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Version)"
[ "$changelog_version" = "$version" ] \
  || fail "packaging/changelog's latest entry is $changelog_version, the program $version"
metainfo_version="$(grep -o -m1 '<release version="[^"]*"' \
  "$source_dir/resources/org.marbelrowdrift.MarbelRowdrift.metainfo.xml" | cut -d'"' -f2)"
[ "$metainfo_version" = "$version" ] \
  || fail "the metainfo's latest release is $metainfo_version, the program $version"

# The package names in a relation field, one a line, alternatives included.
names_in() {
  field "$1" | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/:any//' -e 's/[[:space:]]//g' | grep .
}
depends="$(names_in Depends)"
recommends="$(names_in Recommends || true)"
# What must come with the program, as "what|path" lines: the libraries it links and the
# plug-ins of the GStreamer elements it makes by name.
needs=()
ldd_output="$(ldd "$build/marbel-rowdrift")"
for library in $(objdump -p "$build/marbel-rowdrift" | awk '$1 == "NEEDED" {print $2}'); do
  path="$(awk -v lib="$library" '$1 == lib && $2 == "=>" {print $3}' <<<"$ldd_output")"
  [ -n "$path" ] || path="$(awk -v lib="$library" '$1 ~ "/" lib "$" {print $1}' <<<"$ldd_output")"
  [ -n "$path" ] || { fail "ldd does not resolve $library"; continue; }
  needs+=("library $library|$path")
done
for element in appsink videoconvert videoscale decodebin v4l2src pipewiresrc; do
  plugin="$(gst-inspect-1.0 "$element" 2>/dev/null | awk '$1 == "Filename" {print $2}')"
  [ -n "$plugin" ] || { fail "GStreamer element $element is not installed here"; continue; }
  needs+=("GStreamer element $element|$plugin")
done
# Found among the files of the packages in Depends, by folder and name, so that /lib and
# /usr/lib (merged /usr) are one.
depends_files="$(dpkg-query -W -f='${db-fsys:Files}' $depends 2>/dev/null || true)"
for need in "${needs[@]}"; do
  what="${need%%|*}"
  path="${need#*|}"
  suffix="/$(basename "$(dirname "$path")")/$(basename "$path")"
  awk -v s="$suffix" 'substr($0, length($0) - length(s) + 1) == s {found = 1}
    END {exit !found}' <<<"$depends_files" \
    || fail "$what ($path, from $(dpkg -S "*$suffix" 2>/dev/null | cut -d: -f1)) is not in" \
      "Depends: $(field Depends)"
done
# The OSC server's library by name too: the program is not the program without it.
grep -qxF liblo7 <<<"$depends" || fail "liblo7 (OSC) is not in Depends: $(field Depends)"
for wanted in sound-theme-freedesktop gstreamer1.0-libcamera; do
  grep -qxF "$wanted" <<<"$recommends" || fail "$wanted is not in Recommends: $(field Recommends)"
done
apt_output="$(apt-get install --simulate --no-install-recommends "$deb" 2>&1)" \
  || fail "apt cannot install the package here:
$apt_output"

# --- Installed into a scratch root ------------------------------------------------------
root="$work/root"
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates"
touch "$admin/status"
# --force-depends: the scratch root has none of the libraries (the system's serve the
# program). --path-include: a slim image's dpkg may be told to drop manual pages. --log:
# the machine's own dpkg log is left alone.
dpkg_in_root=(dpkg --root="$root" --force-depends --path-include='*' --log="$work/dpkg.log")
[ "$(id -u)" -eq 0 ] || dpkg_in_root+=(--force-not-root)
"${dpkg_in_root[@]}" --install "$deb" >"$work/install.log" 2>&1 \
  || stop "dpkg --install into $root failed: $(cat "$work/install.log")"

files_in_root() {
  (cd "$root" && find . -mindepth 1 \( -type f -o -type l \) ! -path './var/lib/dpkg/*' \
    | sed 's|^\./||' | sort)
}
expected="usr/bin/marbel-rowdrift
usr/share/applications/org.marbelrowdrift.MarbelRowdrift.Installation.desktop
usr/share/applications/org.marbelrowdrift.MarbelRowdrift.desktop
usr/share/doc/marbel-rowdrift/changelog.gz
usr/share/doc/marbel-rowdrift/copyright
usr/share/icons/hicolor/256x256/apps/marbel-rowdrift.png
usr/share/icons/hicolor/scalable/apps/marbel-rowdrift.svg
usr/share/man/man1/marbel-rowdrift.1.gz
usr/share/marbel-rowdrift/marbel-rowdrift.ui
usr/share/metainfo/org.marbelrowdrift.MarbelRowdrift.metainfo.xml"
installed="$(files_in_root)"
[ "$installed" = "$expected" ] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$installed") || true)"

installed_program="$root/usr/bin/marbel-rowdrift"
without_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY)
printed="$("${without_display[@]}" "$installed_program" --version 2>&1)" \
  || fail "--version without a display ended with an error: $printed"
[ "$printed" = "marbel-rowdrift $version" ] || fail "--version printed: $printed"
printed="$("${without_display[@]}" "$installed_program" --help 2>&1)" \
  || fail "--help without a display ended with an error: $printed"
[ "$(head -n1 <<<"$printed")" = "Usage: marbel-rowdrift [--source SOURCE] [--auto-save] [--preview] [--travelling]" ] \
  || fail "--help printed: $printed"

# man finds the page by name, and renders it without a warning.
page="$(MANPATH="$root/usr/share/man" MANWIDTH=80 man --warnings -P cat marbel-rowdrift \
  2>"$work/man.err")" || fail "man marbel-rowdrift failed: $(cat "$work/man.err")"
[ ! -s "$work/man.err" ] || fail "man marbel-rowdrift warned: $(cat "$work/man.err")"
for heading in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS FILES ENVIRONMENT EXAMPLES; do
  grep -qx "$heading" <<<"$page" || fail "the manual page has no $heading section"
done

# --- Run ----------------------------------------------------------------------------------
# The scratch root is this user's to write, as /usr/bin is root's: the program must still
# make no folder beside itself, and say where its snapshots go instead.
home="$work/home"
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
xvfb_start || stop "no X server to run the installed program on"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime" XDG_PICTURES_DIR= QT_QPA_PLATFORM=xcb \
  "$installed_program" --source "videotestsrc is-live=true" >"$work/run.log" 2>&1 &
program=$!
for _ in $(seq 1 300); do
  grep -q '^awakeFromNib$' "$work/run.log" && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$program" 2>/dev/null || true
wait "$program" || fail "the installed program ended with status $?: $(cat "$work/run.log")"
grep -qxF "snapshots go to $home/Pictures/Marbel Rowdrift" "$work/run.log" \
  || fail "the installed program does not keep its snapshots in the pictures folder: $(cat "$work/run.log")"
[ ! -e "$root/usr/bin/data" ] || fail "the installed program made $root/usr/bin/data"
xvfb_stop

# --- Removed ----------------------------------------------------------------------------
"${dpkg_in_root[@]}" --remove marbel-rowdrift >"$work/remove.log" 2>&1 \
  || fail "dpkg --remove failed: $(cat "$work/remove.log")"
left="$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path ./var/lib/dpkg \
  ! -path './var/lib/dpkg/*' | sed 's|^\./||')"
[ -z "$left" ] || fail "left behind after removal:
$left"
status="$(dpkg-query --admindir="$admin" -W -f='${Status}' marbel-rowdrift 2>/dev/null || true)"
case "$status" in
  "" | *not-installed) ;;
  *) fail "after removal dpkg says: $status (conffiles or other state kept)" ;;
esac
left_in_database="$(find "$admin/info" -name 'marbel-rowdrift.*')"
[ -z "$left_in_database" ] || fail "dpkg keeps: $left_in_database"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $deb: made, installed, run and removed"
