#!/bin/sh
# What the fuzz targets' committed seeds reach: each target of the coverage build
# (build/coverage) runs once over tests/fuzz/corpus/<name>, with FUZZ_GROWN=1 also over the inputs
# make fuzz added in build/fuzz/corpus/<name>; clang's source-based coverage of all of them
# together goes to build/coverage/report/index.html, and for every file under tap/ the lines no
# input reaches are told here and kept in build/coverage/uncovered.txt.
set -eu
cd "$(dirname "$0")/.."
build=build/coverage
profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
objects=""
for seeds in tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  grown=build/fuzz/corpus/$name
  [ "${FUZZ_GROWN:-0}" = 1 ] && [ -d "$grown" ] || grown=""
  LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$build/fuzz_$name" -runs=0 "$seeds" $grown \
    >"$profiles/$name.log" 2>&1 || { cat "$profiles/$name.log"; exit 1; }
  objects="$objects -object $build/fuzz_$name"
done
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$build/fuzz.profdata"
# The first object is named without -object.
set -- $objects
shift
llvm-cov-14 show "$@" -instr-profile="$build/fuzz.profdata" -format=html \
  -output-dir="$build/report" "$PWD/tap" "$PWD/emu"
llvm-cov-14 report "$@" -instr-profile="$build/fuzz.profdata" "$PWD/tap" | tail -1 |
  awk '{ print "tap/: " $(NF-3) " of its lines reached, " $(NF-6) " of its functions, " $NF \
    " of its branches" }'
# Text lines "  LINE|  COUNT|source" after each file's name; the lines of count 0 are the ones
# no input reaches, told as ranges.
llvm-cov-14 show "$@" -instr-profile="$build/fuzz.profdata" -format=text "$PWD/tap" |
  awk -v root="$PWD/" '
    function flush() {
      if (file != "" && ranges != "") print substr(file, length(root) + 1) ": " ranges
      ranges = ""; first = -1
    }
    function close_range() {
      if (first >= 0) ranges = ranges (ranges == "" ? "" : ", ") (first == last ? first : first "-" last)
      first = -1
    }
    /^\// { close_range(); flush(); file = $0; sub(/:$/, "", file); next }
    {
      n = split($0, part, "|")
      if (n < 3) next
      line = part[1] + 0; count = part[2]; gsub(/ /, "", count)
      if (count == "0") {
        if (first >= 0 && line == last + 1) last = line
        else { close_range(); first = line; last = line }
      } else if (count != "") close_range()
    }
    END { close_range(); flush() }' | sort | tee "$build/uncovered.txt"
echo "report: $build/report/index.html"
