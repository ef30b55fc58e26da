#!/usr/bin/env bash
# Builds the Debian package in its own Release build folder, as packaging/build_deb.sh does
# for users, and checks what a user gets from it: the files, the dependencies found from the
# shared libraries and the font, the version, a desktop entry that desktop-file-validate
# accepts, manual pages man reads without a warning, and no error or warning from lintian.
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
  usr/share/man/man1/torivane-cli.1.gz usr/share/man/man1/torivane.1.gz \
  usr/share/man/ja/man1/torivane-cli.1.gz usr/share/man/ja/man1/torivane.1.gz \
  usr/share/doc/torivane/changelog.gz usr/share/doc/torivane/copyright \
  usr/lib/torivane/make-sample-market; do
  grep -qE " \./$f\$" <<<"$listing" || fail "$f missing from the package"
done
if grep -E '^-' <<<"$listing" | grep -vqE ' \./usr/(bin/|share/|lib/torivane/make-sample-market$)'; then
  fail "a file outside /usr/bin, /usr/share and the sample market generator"
fi

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libqt6widgets6 libcurl4 libsecret-1-0 libzip4 fonts-noto-cjk; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "$lib missing from Depends"
done
if grep -qE 'libasan|libubsan' <<<"$depends"; then fail "sanitizer runtime in Depends"; fi
# A keyring service would bring a toolkit and a login module with it: only suggested.
recommends=$(dpkg-deb -f "$deb" Recommends)
suggests=$(dpkg-deb -f "$deb" Suggests)
if grep -qE 'keyring|kwallet' <<<"$recommends"; then fail "a keyring service in Recommends: $recommends"; fi
grep -q 'gnome-keyring' <<<"$suggests" || fail "no keyring service in Suggests: $suggests"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/torivane.desktop" || fail "desktop entry rejected"
# The copyright file names the licence of every library package the programs are linked to.
named=$(grep -oE '\([a-z0-9.+-]+(, [a-z0-9.+-]+)*\)' "$root/usr/share/doc/torivane/copyright" |
  tr -d '()' | sed 's/, /\n/g')
for lib in $(sed -E 's/ \([^)]*\)//g; s/, /\n/g' <<<"$depends" | grep -vx 'fonts-noto-cjk'); do
  grep -qxF "$lib" <<<"$named" || fail "copyright file lacks $lib"
done
for key in 'Name=Torivane' 'Name\[ja\]=.+' 'Comment=.+' 'Comment\[ja\]=.+' 'Exec=torivane' 'Icon=torivane' \
  'Categories=Office;Finance;'; do
  grep -qxE "$key" "$root/usr/share/applications/torivane.desktop" || fail "desktop entry lacks $key"
done
for page in man1/torivane-cli man1/torivane ja/man1/torivane-cli ja/man1/torivane; do
  file="$root/usr/share/man/$page.1.gz"
  text=$(zcat "$file")
  grep -qE '^\.TH TORIVANE(-CLI)? 1 "" "Torivane '"$version"'"' <<<"$text" || fail "manual page $page"
  # Every section a reader looks for, in the page's language.
  if [[ $page == ja/* ]]; then sections=(名前 書式 説明 オプション ファイル 環境変数 終了ステータス)
  else sections=(NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS"); fi
  for section in "${sections[@]}"; do
    grep -qx "\.SH \"\?$section\"\?" <<<"$text" || fail "manual page $page lacks $section"
  done
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page $page: $warnings"
done
# The CLI's pages name every command and option its help names.
for word in info update --date --allow-missing-days predict --no-chance show --csv scan --top \
  --data-dir --quote-url --quiet --version --help above_chance TORIVANE_QUOTE_URL; do
  for page in man1/torivane-cli ja/man1/torivane-cli; do
    text=$(zcat "$root/usr/share/man/$page.1.gz" | sed 's/\\-/-/g')
    grep -qF -- "$word" <<<"$text" || fail "$page lacks $word"
  done
done
# The shipped sample market generator speaks Japanese, names the address to give, and makes a
# market the installed CLI updates from.
generator="$root/usr/lib/torivane/make-sample-market"
help=$("$generator" --help) || fail "make-sample-market --help"
grep -q '^使い方: make-sample-market --out フォルダ' <<<"$help" || fail "make-sample-market --help: $help"
made=$("$generator" --out "$root/market" --stocks 20) || fail "make-sample-market --out"
url=$(sed -n 's/^取得先アドレス: //p' <<<"$made")
[ "$url" = "file://$root/market/k_data/" ] || fail "make-sample-market gave the address '$url': $made"
cli() { HOME="$root/home" XDG_CONFIG_HOME="$root/home/.config" "$root/usr/bin/torivane-cli" "$@"; }
cli --data-dir "$root/data" --quote-url "$url" --quiet update || fail "update from the sample market"
info=$(cli --data-dir "$root/data" info) || fail "info after the update"
grep -qE '^銘柄数： +20$' <<<"$info" || fail "info after updating from the sample market: $info"
lintian_out=$(lintian --fail-on error,warning "$deb" 2>&1) || fail "lintian: $lintian_out"
echo "lintian: ${lintian_out:-no errors or warnings}"
[ "$("$root/usr/bin/torivane-cli" --version)" = "torivane-cli $version" ] || fail "torivane-cli --version"
[ "$("$root/usr/bin/torivane" --version)" = "torivane $version" ] || fail "torivane --version"
echo "package test passed: $deb"
