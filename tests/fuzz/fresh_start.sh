#!/bin/sh
# fresh_start.sh TARGET SEEDS: every input runs as on a fresh start. Each seed's host calls when it
# runs alone in a process must be the calls it makes after each other seed ran before it in the
# same process. Numbers of eleven digits or more are addresses, which differ between runs.
set -eu
target=$1 seeds=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
calls() {
  TOBRIN_FUZZ_TRACE=$out/trace "$target" "$@" >"$out/log" 2>&1 || { cat "$out/log"; exit 1; }
  sed -E 's/[0-9]{11,}/address/g' "$out/trace"
}
pairs=0
for last in "$seeds"/*; do
  calls "$last" >"$out/alone"
  [ -s "$out/alone" ] || { echo "$last made no host calls"; exit 1; }
  for first in "$seeds"/*; do
    [ "$first" != "$last" ] || continue
    calls "$first" "$last" >"$out/after"
    if ! cmp -s "$out/alone" "$out/after"; then
      echo "$(basename "$last") after $(basename "$first") makes other calls than alone:"
      diff "$out/alone" "$out/after" | head -20
      exit 1
    fi
    pairs=$((pairs + 1))
  done
done
echo "every seed ran alike alone and after each other one ($pairs pairs)"
