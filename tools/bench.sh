#!/bin/sh
# make bench: what the plug-in itself costs per event and per start, and the footprint of the MIPS
# file. Run from the top of the repository after make host mips.
#
# Host: callgrind runs build/host/bench/tobrin_bench --count, collecting from the entry into the
# case's function to its return and leaving out every host call (each passes through a gate that
# callgrind is told to skip). Its dump gives the instructions per object: the plug-in's code and
# the C library's, and nothing else.
# MIPS: qemu-mipsel-static logs every translated block (-d in_asm) and every execution of one
# (-d exec,nochain); its -strace lines tell where the dynamic loader put the TAP and the C
# library. The TAP's own .text counts, and the C library while the TAP called it (every block
# there since the last one of the TAP's code). A script with N events less the same script
# without them, divided by N.
#
# The table of the cases and the footprint also go into README.md, between its lines
# "<!-- make bench: ... -->" and "<!-- end of make bench -->", so that its figures are always
# those of the last run.
set -eu

host=build/host
mips=build/mips
bench=$host/bench/tobrin_bench
tap=$(pwd)/$mips/Tobrin.tap
runs=20
work=$(mktemp -d /tmp/tobrin-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
readme=README.md

# Runs a benchmark with its error output less Debian's note about the library (told once below);
# the benchmark's exit status.
quiet() {
  { if "$@" 2>&1 1>&4 4>&-; then echo 0 >"$work/status"; else echo $? >"$work/status"; fi |
    grep -v 'Library was built as DEBUG' >&2 || true; } 4>&1
  return "$(cat "$work/status")"
}

echo "Debian's Google Benchmark is built without optimisation, whence its warning \"Library was"
echo "built as DEBUG. Timings may be affected.\", left out below. Its code runs before and after"
echo "each timed loop, which is compiled with the benchmarks, optimised; the instruction counts"
echo "(callgrind, qemu) do not depend on it at all."
echo
echo "The emulator's own cost per event (a TAP that does nothing):"
quiet $host/bench/emu_bench
echo
echo "The plug-in's drawing, linked into the benchmark (host_calls: per iteration):"
quiet $host/bench/dialog_bench --benchmark_out="$work/drawing.csv" --benchmark_out_format=csv
echo
echo "Timing the plug-in's cases..."
$bench --benchmark_format=csv >"$work/times.csv" 2>"$work/times.err" ||
  { cat "$work/times.err"; exit 1; }
echo "Counting their instructions (valgrind, qemu)..."

# Host: "own<TAB>libc<TAB>calls<TAB>names" for one event of the case.
host_count() {
  out="$work/cg.$1"
  # From the build folder, named relative: its path's length would move the heap's blocks and
  # with them the C library's counts, from checkout to checkout.
  (cd $host && TOBRIN_BENCH_BUILD=. LD_BIND_NOW=1 valgrind --tool=callgrind \
    --callgrind-out-file="$out" --collect-atstart=no \
    --toggle-collect="$2" --toggle-collect="$2(*" --toggle-collect='*HostGate*' \
    ./bench/tobrin_bench --count "$1" $runs) >"$work/calls" 2>"$work/valgrind" ||
    { cat "$work/valgrind"; exit 1; }
  grep -v '^==' "$work/valgrind" >&2 || true
  # Self costs per object; the line after calls= is the callee's inclusive cost.
  awk -v runs=$runs '
    /^c?ob=/ { o = $1; sub(/^c/, "", o); if (NF > 1) name[o] = $2 }
    /^ob=/ { ob = $1; next }
    /^calls=/ { call = 1; next }
    /^[0-9+*-]/ { if (!call) self[ob] += $2; call = 0 }
    END {
      for (o in self) {
        if (name[o] ~ /\/Tobrin\.tap$/) own += self[o]
        else if (name[o] ~ /\/(libc\.so\.6|ld-linux[^\/]*)$/) libc += self[o]
        else if (self[o] > 0) { print "emulator code was counted: " name[o] > "/dev/stderr"; exit 1 }
      }
      printf "%d\t%d\t", (own + libc) / runs, libc / runs
    }' "$out.1"
  cat "$work/calls"
}

# MIPS: the TAP's .text and the functions left out (outside the case's entry), "address size".
text=$(mipsel-linux-gnu-readelf -SW "$tap" |
  sed -n 's/.* \.text *PROGBITS *\([0-9a-f]*\) [0-9a-f]* \([0-9a-f]*\) .*/0x\1 0x\2/p')
symbol() {
  mipsel-linux-gnu-nm -S "$tap" |
    awk -v s="$1" '$4 == s || $4 ~ "^_Z" length(s) s { print "0x" $1, "0x" $2 }'
}

# "own libc" instructions in a run of the case's script with N events.
mips_run() {
  id=$1 events=$2 skip=$3
  disk="$work/disk"
  rm -rf "$disk"
  $bench --prepare "$id" "$disk"
  $bench --script "$id" "$events" "$work/script.tst"
  log="$work/qemu.log"
  qemu-mipsel-static -L $mips/sysroot -strace -d in_asm,exec,nochain -D "$log" \
    $mips/tapemu $($bench --options "$id") --disk "$disk" "$tap" "$work/script.tst" >/dev/null
  awk -v tap="$tap" -v text="$text" -v skip="$skip" '
    function hex(s, n, i) {
      s = tolower(s); sub(/^0x/, "", s); n = 0
      for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
      return n
    }
    BEGIN { split(text, t, " "); skips = split(skip, s, " ") }
    / openat\(/ { f = $0; sub(/^[^"]*"/, "", f); sub(/".*/, "", f); if ($0 ~ /\) = [0-9]+$/) file[$NF] = f; next }
    / mmap2\(.*PROT_EXEC/ {
      split($0, a, ","); at = hex($NF)
      if (file[a[5]] == tap && base == "") {
        base = at; lo = at + hex(t[1]); hi = lo + hex(t[2])
        for (i = 1; i < skips; i += 2) { slo[i] = at + hex(s[i]); shi[i] = slo[i] + hex(s[i + 1]) }
      }
      if (file[a[5]] ~ /\/libc\.so\.6$/) { clo = at; chi = at + a[2] }
      next
    }
    /^IN:/ { block = ""; next }
    /^0x[0-9a-f]+:/ { if (block == "") block = substr($1, 3, length($1) - 3); size[block]++; next }
    /^Trace / {
      split($4, part, "/"); pc = part[2]; sub(/^0+/, "", pc); n = hex(pc)
      if (n >= lo && n < hi) {
        mine = 1
        for (i = 1; i < skips; i += 2) if (n >= slo[i] && n < shi[i]) mine = 0
        if (mine) { own += size[pc]; caller = "tap"; next }
      }
      if (n >= clo && n < chi) { if (caller == "tap") libc += size[pc]; next }
      caller = ""
    }
    END { print own + 0, libc + 0 }' "$log"
}

# MIPS: "own libc" for one event of the case, or for the start.
mips_count() {
  [ "$3" = title ] && { echo "- -"; return; }
  skip=$(symbol __TAP_Init_)
  [ "$2" = KeyTranslateHook ] || skip="$skip $(symbol KeyTranslateHook)"
  set -- "$1" "$2" "$3" $(mips_run "$1" 0 "$skip")
  if [ "$3" = start ]; then
    echo $(($4 + $5)) "$5"
  else
    set -- "$@" $(mips_run "$1" $runs "$skip")
    echo $((($6 + $7 - $4 - $5) / runs)) $((($7 - $5) / runs))
  fi
}

# The text alone is dialog_bench's BM_PutString.
time_of() {
  if [ "$1" = title ]; then set -- BM_PutString "$work/drawing.csv"; else set -- "$1" "$work/times.csv"; fi
  awk -F, -v id="$1" '$1 == "\"" id "\"" || index($1, "\"" id "/") == 1 {
    printf "%.0f %s", $3, $5 }' "$2"
}

echo
printf '%-52s %8s %6s %8s %6s %6s %10s\n' "" "host" "libc" "MIPS" "libc" "calls" "time"
$bench --list >"$work/cases"
tab=$(printf '\t')
# The README's table: instructions, the C library's in brackets; the entry functions in code type.
printf '| Case | host | MIPS | host calls |\n|---|---:|---:|---:|\n' >"$work/table.md"
cell() {
  case $1 in
    -) ;;
    *) if [ "$2" = 0 ]; then printf '%s' "$1"; else printf '%s (%s)' "$1" "$2"; fi ;;
  esac
}
while IFS="$tab" read -r id entry kind description; do
  h=$(host_count "$id" "$entry")
  m=$(mips_count "$id" "$entry" "$kind")
  echo "$id: $(echo "$h" | cut -f4)" >>"$work/names"
  echo "$h" | awk -F "$tab" -v d="$description" '$5 > 0 {
    other = $3 - $6
    printf "  %s: %d host calls, %d with a call a pixel (%.1f times as many)%s\n", d, $3,
      other + $7, (other + $7) / $3, (other > 0 ? ";" : "")
    if (other > 0)
      printf "    its %d texts alone: %d calls, %d pixels (%.0f times as many)\n", $5, $6, $7, $7 / $6
  }' >>"$work/ratios"
  printf '%-52s %8s %6s %8s %6s %6s %10s\n' "$description" "$(echo "$h" | cut -f1)" \
    "$(echo "$h" | cut -f2)" ${m% *} ${m#* } "$(echo "$h" | cut -f3)" "$(time_of "$id")"
  printf '| %s | %s | %s | %s |\n' \
    "$(echo "$description" |
      sed 's/^\(TAP_[A-Za-z_]*\|FM_[A-Za-z_]*\)/`\1`/; s/tb\.ini/"tb.ini"/')" \
    "$(cell "$(echo "$h" | cut -f1)" "$(echo "$h" | cut -f2)")" "$(cell ${m% *} ${m#* })" \
    "$(echo "$h" | cut -f3)" >>"$work/table.md"
  # The dialog's redraw, for the README's sentence on its host calls.
  if [ "$id" = key_dialog ]; then
    echo "$h" | awk -F "$tab" '{
      n = split($4, call, " "); pixels = 0
      for (i = 1; i < n; i++)
        if (call[i] == "TAP_Osd_PutPixel" && call[i + 1] ~ /^x/) pixels = substr(call[i + 1], 2)
      printf "%d %d %d %d %d\n", $3, pixels, $3 - pixels, $6, $7 }' >"$work/dialog"
  fi
done <"$work/cases"
cat <<EOF

host, MIPS: the plug-in's own instructions per event (callgrind on the PC build; qemu on
  build/mips/Tobrin.tap): the entry function with all it calls; libc: of these, the C library's.
calls: host calls per event. time: Google Benchmark, the emulator's side of the host calls included.

Host calls of one event:
EOF
sed 's/^/  /' "$work/names"
if [ -s "$work/ratios" ]; then
  echo
  echo "Texts saved once, blended in memory and restored once, against a renderer that would set"
  echo "every pixel of a text's box with TAP_Osd_PutPixel:"
  cat "$work/ratios"
fi
echo
echo "Footprint of $mips/Tobrin.tap: $(stat -c %s "$tap") bytes"
mipsel-linux-gnu-readelf -lW "$tap" | awk '$1 == "LOAD" { print $3, $5, $6, $7 }' |
  while read -r at file memory flags; do
    printf '  loadable segment %-3s at %-8s %6d bytes in the file, %6d in memory\n' "$flags" \
      "$(printf '0x%x' "$at")" "$file" "$memory"
  done
mipsel-linux-gnu-size -A "$tap" | awk '
  $1 == ".text" || $1 == ".MIPS.stubs" { code += $2 }
  $1 == ".rodata" || $1 ~ /^\._tap_/ { rodata += $2 }
  $1 == ".data" || $1 == ".sdata" || $1 == ".got" { data += $2 }
  $1 == ".bss" || $1 == ".sbss" { bss += $2 }
  END {
    printf "  code %d, read-only data %d, initialised data %d (.data, .got),", code, rodata, data
    printf " zero-initialised data %d bytes\n", bss
  }'
echo "  largest symbols (bytes):"
mipsel-linux-gnu-nm -S --size-sort -t d -C "$tap" | tail -n 10 | sort -rn -k2 |
  awk '{ $1 = ""; size = $2; $2 = ""; printf "    %6d %s\n", size, substr($0, 3) }'

# The README's lines: the table, the dialog's host calls and the footprint.
set -- $(cat "$work/dialog" 2>/dev/null || echo - - - - -)
{
  cat "$work/table.md"
  echo
  echo "The dialog's $1 host calls are $2 \`TAP_Osd_PutPixel\` for its position bar (here half way)"
  echo "and $3 others; its four texts make $4 (\`TAP_Osd_SaveBox\`, \`TAP_Osd_RestoreBox\`,"
  echo "\`TAP_MemFree\` each), where a renderer setting every pixel would make $5."
  sh tools/footprint.sh "$tap"
} >"$work/readme-lines"
if grep -q '^<!-- make bench: ' "$readme" && grep -q '^<!-- end of make bench -->' "$readme"; then
  awk -v lines="$work/readme-lines" '
    /^<!-- end of make bench -->/ { while ((getline line < lines) > 0) print line; skip = 0 }
    !skip { print }
    /^<!-- make bench: / { skip = 1 }' "$readme" >"$work/README.md"
  cat "$work/README.md" >"$readme"
  echo
  echo "The table, the dialog's host calls and the footprint are written into $readme."
fi
