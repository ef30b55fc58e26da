# Shared by the whole-process benchmark scripts (sourced, not run): the timing loop and the
# medians. The caller sets `names` (an array) and defines a function that runs one program by
# its name, output discarded; the programs run alternately, round after round, so that a busy
# machine slows them alike.
#
#   time_rounds ROUNDS SCALE RUN [PREPARE]
#
# times RUN NAME for every name in every round (PREPARE NAME first, untimed, when given) and
# keeps each run's wall time and CPU time (user + system) in seconds times SCALE (1000: ms)
# in the associative arrays wall and cpu; medians then puts their medians in mw and mc.

declare -A wall cpu mw mc

time_rounds() {
  local rounds=$1 scale=$2 run=$3 prepare=${4:-} r n real user sys
  local TIMEFORMAT='%R %U %S'
  for ((r = 0; r < rounds; r++)); do
    for n in "${names[@]}"; do
      if [[ -n $prepare ]]; then "$prepare" "$n"; fi
      read -r real user sys < <({ time "$run" "$n"; } 2>&1)
      wall[$n]+="$(echo "$real * $scale" | bc -l) "
      cpu[$n]+="$(echo "($user + $sys) * $scale" | bc -l) "
    done
  done
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

medians() {
  local n
  for n in "${names[@]}"; do
    mw[$n]=$(echo "${wall[$n]}" | median)
    mc[$n]=$(echo "${cpu[$n]}" | median)
  done
}

ratio() { echo "$1 / $2" | bc -l; }
