#!/bin/sh
# Checks a built Debian package (scripts/package makes one):
#  - lintian finds no error (its remaining warnings are listed);
#  - the package holds the programs, the manual, the manual pages, the launcher, the icons, the
#    AppStream file, the changelog and the copyright file, and declares its dependencies;
#  - unpacked into a throw-away root, perunoa-convert reports the package's version, converts the
#    sample export, and names in --help exactly the options its manual page describes; the window
#    starts and answers a second copy;
#  - run as root from /usr (in a private overlay of /usr, or installed for real with
#    PERUNOA_INSTALL_FOR_REAL=1), the window opened and closed leaves nothing new under /usr.
#
#   package-test.sh PACKAGE.deb
set -eu

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
sample="$here/../../examples/sample-export.xml"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# lintian: errors fail; warnings and notes are shown (each is explained in CONTRIBUTING.md).
if command -v lintian >/dev/null 2>&1; then
    echo "== lintian"
    lintian --fail-on error --info "$deb" || fail "lintian reports errors"
else
    fail "lintian is not installed (scripts/setup-deps installs it)"
fi

echo "== files and dependencies"
version=$(dpkg-deb -f "$deb" Version)
root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in \
    usr/bin/perunoa \
    usr/bin/perunoa-convert \
    usr/share/perunoa/perunoa.html \
    usr/share/man/man1/perunoa.1.gz \
    usr/share/man/man1/perunoa-convert.1.gz \
    usr/share/doc/perunoa/copyright \
    usr/share/doc/perunoa/changelog.gz \
    usr/share/applications/perunoa.desktop \
    usr/share/mime/packages/perunoa.xml \
    usr/share/metainfo/jp.example.perunoa.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/perunoa.svg \
    usr/share/icons/hicolor/16x16/apps/perunoa.png \
    usr/share/icons/hicolor/48x48/apps/perunoa.png \
    usr/share/icons/hicolor/256x256/apps/perunoa.png; do
    [ -s "$root/$file" ] || fail "missing from the package: /$file"
done
for image in "$root"/usr/share/perunoa/images/*.png; do
    [ -s "$image" ] || fail "the help page's pictures are missing"
done
grep -q '^Exec=perunoa %f$' "$root/usr/share/applications/perunoa.desktop" || fail "the launcher's Exec line"
# The launcher opens blog exports, not every XML file.
grep -q '^MimeType=application/x-maglog-export+xml;$' "$root/usr/share/applications/perunoa.desktop" ||
    fail "the launcher claims other types than the blog export"
for program in perunoa perunoa-convert; do
    file -b "$root/usr/bin/$program" | grep -q ', stripped' || fail "/usr/bin/$program is not stripped"
done
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/jp.example.perunoa.metainfo.xml" ||
    fail "the AppStream file does not name version $version"
zcat "$root/usr/share/doc/perunoa/changelog.gz" | head -n 1 | grep -q "^perunoa ($version)" ||
    fail "the changelog's first entry is not version $version"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libxml2 \
    qt6-qpa-plugins libqt6svg6 qt6-translations-l10n fonts-noto-cjk; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" || fail "Depends lacks $package"
done
[ "$(dpkg-deb -f "$deb" Package)" = perunoa ] || fail "the package's name"

echo "== perunoa-convert from the unpacked package"
convert="$root/usr/bin/perunoa-convert"
said=$("$convert" --version) || fail "perunoa-convert --version exited with $?"
[ "$said" = "perunoa-convert $version" ] || fail "perunoa-convert --version said '$said', the package is $version"
"$convert" "$sample" -o "$work/sample.txt" 2>"$work/convert.err" || fail "converting the sample exited with $?"
grep -q '^AUTHOR: ' "$work/sample.txt" || fail "the converted sample holds no record"
sh "$here/man-options.sh" "$convert" "$root/usr/share/man/man1/perunoa-convert.1.gz" || failed=1

echo "== the window from the unpacked package"
mkdir -m 700 "$work/runtime"
mkdir "$work/home"
(
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
    export QT_QPA_PLATFORM=offscreen PERUNOA_TEST_CONSOLE_MESSAGES=1
    "$root/usr/bin/perunoa" "$sample" 2>"$work/first.err" &
    first=$!
    # The first copy listens for later copies once its socket is in the runtime folder.
    tries=0
    while [ ! -S "$work/runtime/perunoa.socket" ] && kill -0 "$first" 2>/dev/null && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    second=0
    timeout 120 "$root/usr/bin/perunoa" 2>"$work/second.err" || second=$?
    tries=0
    while ! grep -q 'come-forward requested' "$work/first.err" && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill "$first" 2>/dev/null || true
    wait "$first" 2>/dev/null || true
    [ $second -eq 0 ] || echo "FAIL: the second copy exited with $second"
    grep -q '既に起動されています。' "$work/second.err" || echo "FAIL: the second copy did not find the first"
    grep -q 'come-forward requested' "$work/first.err" || echo "FAIL: the first copy was not asked to come forward"
) >"$work/window.log" 2>&1
cat "$work/window.log"
if grep -q '^FAIL' "$work/window.log"; then
    failed=1
    cat "$work/first.err" "$work/second.err"
fi

echo "== the window run as root from /usr leaves nothing there"
sh "$here/installed-run.sh" "$deb" || failed=1

exit $failed
