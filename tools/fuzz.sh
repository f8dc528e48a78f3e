#!/bin/sh
# Runs every fuzz target of the sanitizer build for FUZZ_SECONDS seconds (60 by default), all side
# by side, and tells each one's inputs a second, coverage and inputs run. New inputs go to
# build/fuzz/corpus/<name>, beside the committed seeds in tests/fuzz/corpus/<name>; a finding goes
# to build/fuzz/<name>-crash-* (or -leak-, -timeout-), the run's log to build/fuzz/<name>.log.
# Fails when any target found something.
set -u
seconds=${FUZZ_SECONDS:-60}
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out"
names=""
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  names="$names $name"
  mkdir -p "$out/corpus/$name"
  (
    build/sanitize/fuzz_"$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$out/$name-" "$out/corpus/$name" "$seeds" >"$out/$name.log" 2>&1
    echo $? >"$out/$name.status"
  ) &
done
echo "fuzzing$names side by side for $seconds s"
wait

found=""
printf '%-10s %10s %10s %8s  %s\n' target inputs/s inputs edges result
for name in $names; do
  log=$out/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ "$(cat "$out/$name.status")" = 0 ]; then
    result="no finding"
  else
    result="FOUND a fault: $log, $out/$name-*"
    found="$found $name"
  fi
  printf '%-10s %10s %10s %8s  %s\n' "$name" "${rate:--}" "${runs:--}" "${edges:--}" "$result"
done
[ -z "$found" ] || { echo "Faults found by:$found"; exit 1; }
