#!/bin/sh
# Runs every fuzz target of the sanitizer build for FUZZ_SECONDS seconds each (60 by default),
# one after the other. New inputs go to build/fuzz/corpus/<name>, beside the committed seeds in
# tests/fuzz/corpus/<name>; a finding goes to build/fuzz/<name>-crash-*, the run's log to
# build/fuzz/<name>.log. Fails when any target found something.
set -u
seconds=${FUZZ_SECONDS:-60}
cd "$(dirname "$0")/.."
out=build/fuzz
found=""
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  mkdir -p "$out/corpus/$name"
  printf 'fuzz_%s, %s s: ' "$name" "$seconds"
  if build/sanitize/fuzz_"$name" -max_total_time="$seconds" -artifact_prefix="$out/$name-" \
      "$out/corpus/$name" "$seeds" >"$out/$name.log" 2>&1; then
    grep -o 'Done [0-9]* runs' "$out/$name.log" || echo done
  else
    echo "FOUND a fault, see $out/$name.log and $out/$name-crash-*"
    found="$found $name"
  fi
done
[ -z "$found" ] || { echo "Faults found by:$found"; exit 1; }
