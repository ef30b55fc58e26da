#!/usr/bin/env bash
# Sets up the machine, builds the program in build/ and starts the window.
# The store lives in the user's data folder, the one the installed program uses
# ($XDG_DATA_HOME/torivane, else ~/.local/share/torivane), so deleting or rebuilding build/
# never deletes data; --data-dir DIR picks another folder.
# Without a quote server (--quote-url or TORIVANE_QUOTE_URL) it serves a generated
# sample market from build/sample-market/ through a file:// address. A day's archive
# depends only on its date, so the market regenerated on a later day agrees with the days
# a store already holds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORIVANE_TESTS=OFF -DTORIVANE_BENCH=OFF
cmake --build build --target torivane torivane-cli make-sample-market

has_url=0
has_dir=0
for a in "$@"; do
  [ "$a" = "--quote-url" ] && has_url=1
  [ "$a" = "--data-dir" ] && has_dir=1
done
data_args=()
if [ "$has_dir" = 0 ]; then
  case "${XDG_DATA_HOME:-}" in
    /*) data_dir="$XDG_DATA_HOME/torivane" ;;
    *) data_dir="$HOME/.local/share/torivane" ;;
  esac
  mkdir -p "$data_dir"
  echo "Data folder: $data_dir"
  data_args=(--data-dir "$data_dir")
fi
if [ "$has_url" = 0 ] && [ -z "${TORIVANE_QUOTE_URL:-}" ]; then
  market="$PWD/build/sample-market"
  today=$(date +%F)
  if [ "$(cat "$market/.date" 2>/dev/null)" != "$today" ]; then
    echo "Generating the sample market for the year ending $today in $market ..."
    rm -rf "$market"
    build/tools/make-sample-market --out "$market" --date "$today"
    echo "$today" > "$market/.date"
  fi
  export TORIVANE_QUOTE_URL="file://$market/k_data/"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under Xvfb (set DISPLAY to see the window)." >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/torivane "${data_args[@]}" "$@"
fi
exec build/torivane "${data_args[@]}" "$@"
