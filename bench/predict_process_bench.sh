#!/bin/bash
# Whole-process timing of `torivane-cli predict CODE` against the floor of any prediction
# (store-floor: stock.dat read into a price table), on a generated store of 4000 stocks over
# 250 days. The programs run alternately, round after round, so that a busy machine slows
# them alike; the median wall time of each is printed with its ratio to the floor.
#
#   bench/predict_process_bench.sh BUILD_DIR [OTHER_CLI] [ROUNDS]
#
# BUILD_DIR holds torivane-cli and bench/store-floor (a Release build); tools/gen-store is
# taken from BUILD_DIR or from GEN_STORE. OTHER_CLI, when given, is measured beside it (the
# previous build, say). Each predict run saves its result and record (and the chance file
# unless --no-chance) in its own copy of the store.
set -euo pipefail
source "$(dirname "$0")/process_timing.sh"

build=${1:?usage: predict_process_bench.sh BUILD_DIR [OTHER_CLI] [ROUNDS]}
other=${2:-}
rounds=${3:-15}
cli=$build/torivane-cli
floor=$build/bench/store-floor
gen=${GEN_STORE:-$build/tools/gen-store}
for f in "$cli" "$floor" "$gen"; do
  [[ -x $f ]] || { echo "not found: $f" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" --out "$work/store" --stocks 4000 --days 250 --seed 7 --end 2026/11/30 >/dev/null
code=$(head -n 1 "$work/store/page/tcode.dat" | cut -d';' -f1)

# name → command (run in its own data folder, output discarded)
names=(floor new-no-chance new-chance)
declare -A cmd
cmd[floor]="$floor $work/d-floor"
cmd[new-no-chance]="$cli --quiet --data-dir $work/d-new-no-chance predict $code --no-chance"
cmd[new-chance]="$cli --quiet --data-dir $work/d-new-chance predict $code"
if [[ -n $other ]]; then
  names+=(old-no-chance old-chance)
  cmd[old-no-chance]="$other --quiet --data-dir $work/d-old-no-chance predict $code --no-chance"
  cmd[old-chance]="$other --quiet --data-dir $work/d-old-chance predict $code"
fi
for n in "${names[@]}"; do
  cp -r "$work/store" "$work/d-$n"
  ${cmd[$n]} >/dev/null  # warm the page cache and check that it runs
done

# Wall time and CPU time (user + system) of each run, in ms.
run() { ${cmd[$1]} >/dev/null; }
time_rounds "$rounds" 1000 run
medians
printf '%-16s %9s %8s %9s %8s\n' program wall_ms x_floor cpu_ms x_floor
for n in "${names[@]}"; do
  printf '%-16s %9.1f %8.2f %9.1f %8.2f\n' "$n" "${mw[$n]}" "$(ratio "${mw[$n]}" "${mw[floor]}")" \
    "${mc[$n]}" "$(ratio "${mc[$n]}" "${mc[floor]}")"
done
for v in new old; do
  [[ $v == old && -z $other ]] && continue
  printf '%s chance / no-chance: wall %.2f, cpu %.2f\n' "$v" \
    "$(ratio "${mw[$v-chance]}" "${mw[$v-no-chance]}")" "$(ratio "${mc[$v-chance]}" "${mc[$v-no-chance]}")"
done
