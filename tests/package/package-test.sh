#!/bin/sh
# Builds the Debian package from the build folder, unpacks it into a temporary folder, runs the
# unpacked converter and checks the files and the dependencies the package declares.
#
#   package-test.sh BUILD_FOLDER        exit 77 when cpack or dpkg-deb is missing
set -eu

build=$1
command -v cpack >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1 || {
    echo "cpack or dpkg-deb missing: skipped"
    exit 77
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb=$(ls "$work"/out/*.deb)
dpkg-deb -x "$deb" "$work/unpacked"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

version=$("$work/unpacked/usr/bin/perunoa-convert" --version) || fail "perunoa-convert --version exited with $?"
case $version in
*2.0*) ;;
*) fail "perunoa-convert --version said: $version" ;;
esac

for file in \
    usr/bin/perunoa \
    usr/bin/perunoa-convert \
    usr/share/perunoa/perunoa.html \
    usr/share/applications/perunoa.desktop \
    usr/share/metainfo/jp.example.perunoa.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/perunoa.svg \
    usr/share/icons/hicolor/16x16/apps/perunoa.png \
    usr/share/icons/hicolor/48x48/apps/perunoa.png \
    usr/share/icons/hicolor/256x256/apps/perunoa.png; do
    [ -s "$work/unpacked/$file" ] || fail "missing from the package: /$file"
done
for image in "$work"/unpacked/usr/share/perunoa/images/*.png; do
    [ -s "$image" ] || fail "the help page's pictures are missing"
done
grep -q '^Exec=perunoa %f$' "$work/unpacked/usr/share/applications/perunoa.desktop" || fail "the launcher's Exec line"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libxml2 \
    qt6-qpa-plugins libqt6svg6 qt6-translations-l10n; do
    printf '%s\n' "$depends" | tr ',' '\n' | grep -q "^ *$package\( \|$\)" || fail "Depends lacks $package"
done
[ "$(dpkg-deb -f "$deb" Package)" = perunoa ] || fail "the package's name"
exit $failed
