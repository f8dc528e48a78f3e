#!/bin/sh
# Runs every fuzz target of the sanitizer build for FUZZ_SECONDS seconds (60 by default), at most
# JOBS of them at a time (all at once without JOBS), and tells each one's inputs a second,
# coverage and inputs run. New inputs go to build/fuzz/corpus/<name>, beside the committed seeds in
# tests/fuzz/corpus/<name>; a finding goes to build/fuzz/<name>-crash-* (or -leak-, -timeout-),
# the run's log to build/fuzz/<name>.log. While they run, a line every PROGRESS seconds (10 by
# default) says which run and how long is left; each target's line comes when it ends. Fails when
# any target found something.
set -u
seconds=${FUZZ_SECONDS:-60}
every=${PROGRESS:-10}
cd "$(dirname "$0")/.."
# The fuzzers' and the results' folders (a test runs stand-ins for the fuzzers elsewhere).
fuzzers=${FUZZ_BUILD:-build/sanitize}
out=${FUZZ_OUT:-build/fuzz}
mkdir -p "$out"
names=""
for seeds in tests/fuzz/corpus/*/; do
  names="$names $(basename "$seeds")"
done
set -- $names
total=$#
jobs=${JOBS:-$total}
case $jobs in '' | *[!0-9]* | 0) echo "JOBS must be a number above 0: $jobs" >&2; exit 2 ;; esac
[ "$jobs" -le "$total" ] || jobs=$total

start() {
  name=$1
  mkdir -p "$out/corpus/$name"
  rm -f "$out/$name.status"
  eval "started_$name=$(date +%s)"
  (
    "$fuzzers/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$out/$name-" "$out/corpus/$name" "tests/fuzz/corpus/$name/" \
      >"$out/$name.log" 2>&1
    echo $? >"$out/$name.status"
  ) &
}

line() {
  printf '%-10s %10s %10s %8s  %s\n' "$@"
}

# One target's line from its log.
result() {
  name=$1 log=$out/$1.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ "$(cat "$out/$name.status")" = 0 ]; then
    verdict="no finding"
  else
    verdict="FOUND a fault: $log, $out/$name-*"
    found="$found $name"
  fi
  line "$name" "${rate:--}" "${runs:--}" "${edges:--}" "$verdict"
}

rounds=$(((total + jobs - 1) / jobs))
echo "fuzzing$names, $jobs at a time for $seconds s each: about $((rounds * seconds)) s"
line target inputs/s inputs edges result
waiting=$names running="" found="" done=0 began=$(date +%s) told=$began
while [ -n "$waiting" ] || [ -n "$running" ]; do
  still=""
  for name in $running; do
    if [ -f "$out/$name.status" ]; then
      result "$name"
      done=$((done + 1))
    else
      still="$still $name"
    fi
  done
  running=$still
  set -- $running
  count=$#
  set -- $waiting
  while [ "$count" -lt "$jobs" ] && [ $# -gt 0 ]; do
    start "$1"
    running="$running $1"
    count=$((count + 1))
    shift
  done
  waiting=$*
  [ -z "$running" ] && break
  sleep 0.5
  now=$(date +%s)
  if [ $((now - told)) -ge "$every" ]; then
    told=$now
    # What the longest-running target has left, then a round for each JOBS of those waiting.
    left=0
    for name in $running; do
      eval "ends=\$((started_$name + seconds - now))"
      [ "$ends" -gt "$left" ] && left=$ends
    done
    set -- $waiting
    left=$((left + ($# + jobs - 1) / jobs * seconds))
    if [ "$left" -gt 0 ]; then left="about $left s left"; else left="ending"; fi
    echo "  $((now - began)) s: $done of $total done, running$running; $left"
  fi
done
wait
[ -z "$found" ] || { echo "Faults found by:$found"; exit 1; }
