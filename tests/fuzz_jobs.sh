#!/bin/sh
# make fuzz runs at most JOBS fuzz targets at a time, tells its progress while they run and each
# target's result as it ends, and fails naming the target that found something. Stand-ins for
# the fuzzers count how many run at once. Usage: fuzz_jobs.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d /tmp/fuzz-jobs-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/fuzzers" "$work/running"
for seeds in "$source"/tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  cat >"$work/fuzzers/fuzz_$name" <<STAND_IN
#!/bin/sh
touch "$work/running/$name"
ls "$work/running" | wc -l >>"$work/at-once"
sleep 1
rm "$work/running/$name"
echo "stat::number_of_executed_units: 7"
[ "$name" != "\${FAILING:-}" ]
STAND_IN
  chmod +x "$work/fuzzers/fuzz_$name"
done
targets=$(ls "$work/fuzzers" | wc -l)

fail() { echo "FAIL: $*"; cat "$work/output"; exit 1; }
for jobs in 2 3; do
  rm -f "$work/at-once"
  FUZZ_BUILD="$work/fuzzers" FUZZ_OUT="$work/out" FUZZ_SECONDS=1 PROGRESS=1 JOBS=$jobs \
    sh "$source/tools/fuzz.sh" >"$work/output" 2>&1 || fail "JOBS=$jobs failed"
  most=$(sort -n "$work/at-once" | tail -1)
  [ "$most" -le "$jobs" ] || fail "JOBS=$jobs ran $most at once"
  [ "$most" = "$jobs" ] || fail "JOBS=$jobs ran no more than $most at once"
  [ "$(wc -l <"$work/at-once")" = "$targets" ] || fail "JOBS=$jobs did not run every target"
  [ "$(grep -c ' no finding$' "$work/output")" = "$targets" ] || fail "JOBS=$jobs: results missing"
  grep -q "^  [0-9]* s: [0-9] of $targets done, running" "$work/output" || fail "no progress"
done
# A target's finding fails the run, by name, after the others have run.
FAILING=ini FUZZ_BUILD="$work/fuzzers" FUZZ_OUT="$work/out" FUZZ_SECONDS=1 JOBS=4 \
  sh "$source/tools/fuzz.sh" >"$work/output" 2>&1 && fail "a finding passed"
grep -q "^ini .*FOUND a fault" "$work/output" || fail "the finding is not told"
grep -q "^Faults found by: ini$" "$work/output" || fail "the finding's target is not named"
JOBS=0 sh "$source/tools/fuzz.sh" >"$work/output" 2>&1 && fail "JOBS=0 passed"
echo "make fuzz honours JOBS"
