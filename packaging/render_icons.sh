#!/usr/bin/env bash
# Renders the committed PNG icons from icons/torivane.svg; run again after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/icons"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" torivane.svg -o "torivane-$size.png"
done
