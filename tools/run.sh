#!/usr/bin/env bash
# Sets up the machine, builds the program in build/ and starts the window.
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
for a in "$@"; do [ "$a" = "--quote-url" ] && has_url=1; done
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
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/torivane "$@"
fi
exec build/torivane "$@"
