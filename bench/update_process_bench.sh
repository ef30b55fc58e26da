#!/bin/bash
# Whole-process CPU of `torivane-cli update` from a cache of archives only (every day's ZIP in
# page/, no quote file, no store: the store rebuilt from the archives) against the floor of
# such an update (inflate-floor: every archive opened with libzip and inflated, nothing
# parsed), on a simulated market of 4000 stocks over a year. The programs run alternately,
# round after round, so that a busy machine slows them alike; each update runs in a fresh copy
# of the archives. The median CPU time (user + system) and wall time of each are printed with
# their ratios to the floor.
#
#   bench/update_process_bench.sh BUILD_DIR [OTHER_CLI] [ROUNDS]
#
# BUILD_DIR holds torivane-cli, bench/inflate-floor and tools/make-sample-market (a Release
# build). OTHER_CLI, when given, is measured beside it (the previous build, say), and the
# page/ folders both leave are compared byte for byte first.
set -euo pipefail
source "$(dirname "$0")/process_timing.sh"

build=${1:?usage: update_process_bench.sh BUILD_DIR [OTHER_CLI] [ROUNDS]}
other=${2:-}
rounds=${3:-15}
cli=$build/torivane-cli
floor=$build/bench/inflate-floor
market=$build/tools/make-sample-market
for f in "$cli" "$floor" "$market"; do
  [[ -x $f ]] || { echo "not found: $f" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
date=2026-12-15
"$market" --out "$work/market" --date $date --stocks 4000 >/dev/null
url="file://$work/market/k_data/"
# The cache of archives: what a first update leaves in page/, less the quote files and store.
"$cli" --quiet --data-dir "$work/first" --quote-url "$url" update --date $date >/dev/null
mkdir -p "$work/archives/page"
cp "$work/first/page/"*.zip "$work/archives/page/"

names=(floor new)
declare -A prog
prog[new]=$cli
[[ -n $other ]] && { names+=(old); prog[old]=$other; }

# A fresh data folder holding the cached archives only.
fresh() {
  rm -rf "$work/d-$1"
  cp -r "$work/archives" "$work/d-$1"
}
run() {
  if [[ $1 == floor ]]; then
    "$floor" "$work/archives" >/dev/null
  else
    "${prog[$1]}" --quiet --data-dir "$work/d-$1" --quote-url "$url" update --date $date >/dev/null
  fi
}
for n in "${names[@]}"; do
  fresh "$n"
  run "$n"  # warm the page cache and check that it runs
done
if [[ -n $other ]] && ! diff -r "$work/d-new/page" "$work/d-old/page" >/dev/null; then
  echo "page/ differs between the two builds" >&2
  exit 1
fi

# Wall time and CPU time (user + system) of each run, in ms; each update in a fresh copy.
prepare() { [[ $1 == floor ]] || fresh "$1"; }
time_rounds "$rounds" 1000 run prepare
medians
printf '%-8s %9s %8s %9s %8s\n' program cpu_ms x_floor wall_ms x_floor
for n in "${names[@]}"; do
  printf '%-8s %9.1f %8.2f %9.1f %8.2f\n' "$n" "${mc[$n]}" "$(ratio "${mc[$n]}" "${mc[floor]}")" \
    "${mw[$n]}" "$(ratio "${mw[$n]}" "${mw[floor]}")"
done
