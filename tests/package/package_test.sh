#!/usr/bin/env bash
# Builds the Debian package in its own Release build folder, as packaging/build_deb.sh does
# for users, and checks what a user gets from it: the files, the dependencies found from the
# shared libraries, the version and a desktop entry that desktop-file-validate accepts.
#   package_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail
src=$1
build=$2
version=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

bash "$src/packaging/build_deb.sh" --no-setup "$build"
deb=$(ls "$build"/torivane_*.deb)
[ "$(basename "$deb")" = "torivane_${version}_$(dpkg --print-architecture).deb" ] || fail "package name $deb"

listing=$(dpkg-deb -c "$deb")
echo "$listing"
for f in usr/bin/torivane usr/bin/torivane-cli \
  usr/share/applications/torivane.desktop \
  usr/share/icons/hicolor/scalable/apps/torivane.svg \
  usr/share/icons/hicolor/16x16/apps/torivane.png usr/share/icons/hicolor/32x32/apps/torivane.png \
  usr/share/icons/hicolor/48x48/apps/torivane.png usr/share/icons/hicolor/64x64/apps/torivane.png \
  usr/share/icons/hicolor/128x128/apps/torivane.png usr/share/icons/hicolor/256x256/apps/torivane.png \
  usr/share/man/man1/torivane-cli.1.gz; do
  grep -qE " \./$f\$" <<<"$listing" || fail "$f missing from the package"
done
if grep -E '^-' <<<"$listing" | grep -vqE ' \./usr/(bin|share)/'; then fail "a file outside /usr/bin and /usr/share"; fi

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libqt6widgets6 libcurl4 libzip4; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "$lib missing from Depends"
done
if grep -qE 'libasan|libubsan' <<<"$depends"; then fail "sanitizer runtime in Depends"; fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/torivane.desktop" || fail "desktop entry rejected"
for key in 'Name=Torivane' 'Name\[ja\]=.+' 'Comment=.+' 'Comment\[ja\]=.+' 'Exec=torivane' 'Icon=torivane' \
  'Categories=Office;Finance;'; do
  grep -qxE "$key" "$root/usr/share/applications/torivane.desktop" || fail "desktop entry lacks $key"
done
zcat "$root/usr/share/man/man1/torivane-cli.1.gz" | grep -q '^\.TH TORIVANE-CLI 1' || fail "manual page"
[ "$("$root/usr/bin/torivane-cli" --version)" = "torivane-cli $version" ] || fail "torivane-cli --version"
[ "$("$root/usr/bin/torivane" --version)" = "torivane $version" ] || fail "torivane --version"
echo "package test passed: $deb"
