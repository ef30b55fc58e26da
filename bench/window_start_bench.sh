#!/bin/bash
# Whole-process timing of the window's appearance: from just before `torivane` starts to the
# map of its main window, against bare-window (an empty Qt main window built with the same
# flags), on a private X server (Xvfb) with a store of 4000 stocks over a year. map-time
# starts each program and waits for the server's MapNotify of its first top-level window
# (no polling), and says how much CPU time the program's main thread had used by then. The
# server never resets between clients (-noreset), which would refuse the next program a
# connection for a moment. The programs run alternately, round after round; the median of
# each (time and main-thread CPU) and their ratios to bare-window are printed. On a busy
# machine the CPU figures vary less than the times.
#
#   bench/window_start_bench.sh BUILD_DIR [OTHER_TORIVANE] [ROUNDS]
#
# BUILD_DIR holds torivane, torivane-cli, bench/bare-window, bench/map-time and
# tools/make-sample-market (a Release build with the window). OTHER_TORIVANE, when given, is
# measured beside it (the previous build, say). Each is measured at a first start and at a
# later one (-later). Settings and caches go to a temporary home. Needs xdotool.
set -euo pipefail

build=${1:?usage: window_start_bench.sh BUILD_DIR [OTHER_TORIVANE] [ROUNDS]}
other=${2:-}
rounds=${3:-15}
window=$build/torivane
bare=$build/bench/bare-window
maptime=$build/bench/map-time
cli=$build/torivane-cli
market=$build/tools/make-sample-market
for f in "$window" "$bare" "$maptime" "$cli" "$market"; do
  [[ -x $f ]] || { echo "not found: $f" >&2; exit 2; }
done

work=$(mktemp -d)
display=:$((90 + RANDOM % 400))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display HOME=$work/home XDG_CONFIG_HOME=$work/home/.config \
  XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache \
  XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
"$market" --out "$work/market" --date 2026-12-15 --stocks 4000 >/dev/null
"$cli" --quiet --data-dir "$work/data" --quote-url "file://$work/market/k_data/" update \
  --date 2026-12-15 >/dev/null
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# A first start finds no settings and works out the window's designed size; a later start
# (as nearly every start is) finds the size the window was last closed at. Its settings come
# from a window closed once with Ctrl+Q; the measured windows are ended without saving any.
later=$work/later
mkdir -p "$later"
HOME=$later XDG_CONFIG_HOME=$later/.config "$window" --data-dir "$work/data" >/dev/null 2>&1 &
pid=$!
id=$(xdotool search --sync --onlyvisible --name Torivane | head -1)
# The window may be gone before the key's release reaches it: xdotool then fails.
xdotool windowfocus --sync "$id" key --window "$id" ctrl+q 2>/dev/null || true
wait $pid
grep -q geometry "$later/.config/torivane/torivane.conf" || { echo "no size saved" >&2; exit 1; }
laterenv="env HOME=$later XDG_CONFIG_HOME=$later/.config"

names=(bare new new-later)
declare -A cmd
cmd[bare]="$bare"
cmd[new]="$window --data-dir $work/data"
cmd[new-later]="$laterenv $window --data-dir $work/data"
if [[ -n $other ]]; then
  names+=(old old-later)
  cmd[old]="$other --data-dir $work/data"
  cmd[old-later]="$laterenv $other --data-dir $work/data"
fi
for n in "${names[@]}"; do "$maptime" ${cmd[$n]} >/dev/null 2>&1; done  # warm the caches

declare -A ms cpu
for ((r = 0; r < rounds; r++)); do
  for n in "${names[@]}"; do
    t=$("$maptime" ${cmd[$n]} 2>/dev/null) || { echo "$n: no window mapped" >&2; exit 1; }
    read -r wall main <<<"$t"
    ms[$n]+="$wall "
    cpu[$n]+="$main "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf '%-9s %9s %7s %9s %7s\n' program map_ms x_bare cpu_ms x_bare
declare -A med medcpu
for n in "${names[@]}"; do
  med[$n]=$(echo "${ms[$n]}" | median)
  medcpu[$n]=$(echo "${cpu[$n]}" | median)
done
for n in "${names[@]}"; do
  printf '%-9s %9.1f %7.2f %9.1f %7.2f\n' "$n" "${med[$n]}" \
    "$(echo "${med[$n]} / ${med[bare]}" | bc -l)" "${medcpu[$n]}" \
    "$(echo "${medcpu[$n]} / ${medcpu[bare]}" | bc -l)"
done
