#!/bin/bash
# Whole-process CPU time of `torivane-cli scan` on simulated markets of 4000 and 8000 stocks
# (make-sample-market's archives, one year up to 2026-11-30, read in by `update`). With
# OTHER_CLI (the previous build, say) both programs run alternately, round after round, so
# that a busy machine slows them alike. Prints the median CPU (user + system) and wall time
# of each, the new build against the other at each size, and each build's 8000 against its
# 4000.
#
#   bench/scan_process_bench.sh BUILD_DIR [OTHER_CLI] [ROUNDS]
#
# BUILD_DIR holds torivane-cli and tools/make-sample-market (a Release build). Each scan runs
# in its own copy of the store and writes its cscan.dat there.
set -euo pipefail
source "$(dirname "$0")/process_timing.sh"

build=${1:?usage: scan_process_bench.sh BUILD_DIR [OTHER_CLI] [ROUNDS]}
other=${2:-}
rounds=${3:-5}
cli=$build/torivane-cli
gen=$build/tools/make-sample-market
for f in "$cli" "$gen"; do
  [[ -x $f ]] || { echo "not found: $f" >&2; exit 2; }
done
sizes=(4000 8000)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in "${sizes[@]}"; do
  "$gen" --out "$work/q$n" --stocks "$n" --date 2026-11-30 --seed 7 >/dev/null
  "$cli" --quiet --data-dir "$work/s$n" --quote-url "file://$work/q$n/k_data/" \
    update --date 2026-11-30 >/dev/null
  rm -rf "$work/q$n"
done

# name → command (each in its own copy of the store, output discarded)
names=()
declare -A cmd
for n in "${sizes[@]}"; do
  names+=("new-$n")
  cmd[new-$n]="$cli --quiet --data-dir $work/d-new-$n scan --top 1"
  if [[ -n $other ]]; then
    names+=("old-$n")
    cmd[old-$n]="$other --quiet --data-dir $work/d-old-$n scan --top 1"
  fi
done
for name in "${names[@]}"; do
  cp -r "$work/s${name#*-}" "$work/d-$name"
done

run() { ${cmd[$1]} >/dev/null; }
time_rounds "$rounds" 1 run
medians
printf '%-10s %9s %9s   (%d rounds; cpu = user + system)\n' program cpu_s wall_s "$rounds"
for name in "${names[@]}"; do
  printf '%-10s %9.2f %9.2f\n' "$name" "${mc[$name]}" "${mw[$name]}"
done
if [[ -n $other ]]; then
  for n in "${sizes[@]}"; do
    printf 'cpu new / old at %d stocks: %.3f\n' "$n" "$(ratio "${mc[new-$n]}" "${mc[old-$n]}")"
  done
fi
for v in new old; do
  [[ $v == old && -z $other ]] && continue
  printf 'cpu %s 8000 / 4000 stocks: %.2f\n' "$v" "$(ratio "${mc[$v-8000]}" "${mc[$v-4000]}")"
done
