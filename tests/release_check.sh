#!/bin/sh
# What the TAP a viewer installs may hold, read with the cross binutils: code that a MIPS32
# Release 1 CPU without a floating-point unit runs, the receiver's three libraries, nothing
# imported but the host interface's objects and the C and loader library functions it offers,
# nothing exported but the entry points and the module header, nothing run at load time, and the
# header in its place. Prints one line a fault and fails when there is any.
# The TapPlatform package installs it as check_tap.sh, which add_tap runs on every receiver's file.
# Usage: release_check.sh TAP LIBTAP (the libtap.so whose objects stand for the host interface)
set -u
tap=$1
libtap=$2
export LC_ALL=C
work=$(mktemp -d /tmp/tobrin-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
faults=0
fault() {
  echo "$tap: $*"
  faults=$((faults + 1))
}

# Instructions: every word of the code, decoded as MIPS32 Release 1. The disassembler shows a
# word it cannot decode as ".word"; coprocessor 1 is the FPU: its own opcode, its loads and stores
# (lwc1, ldc1, swc1, sdc1), the indexed ones (COP1X) and the moves on its conditions (movf, movt).
mipsel-linux-gnu-objdump -d -z -m mips:isa32 "$tap" >"$work/code" 2>&1 ||
  fault "objdump cannot read it: $(cat "$work/code")"
awk -v tap="$tap" '
  function hex(s, n, i) {
    n = 0
    for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
    return n
  }
  /^[0-9a-f]+ <.*>:$/ { where = $2; sub(/^</, "", where); sub(/>:$/, "", where); next }
  /^ *[0-9a-f]+:\t/ {
    split($0, field, "\t"); word = field[2]; sub(/ +$/, "", word); text = field[3] " " field[4]
    if (length(word) != 8) next
    op = int(hex(substr(word, 1, 2)) / 4); funct = hex(substr(word, 7, 2)) % 64
    if (text ~ /^\.word/)
      printf "%s: %s in %s is no MIPS32 Release 1 instruction\n", tap, word, where
    else if (op == 17 || op == 19 || op == 49 || op == 53 || op == 57 || op == 61 ||
             (op == 0 && funct == 1))
      printf "%s: %s (%s) in %s is a floating-point instruction\n", tap, word, text, where
  }' "$work/code" >"$work/faults"
[ -s "$work/faults" ] && { cat "$work/faults"; faults=$((faults + 1)); }

# Flags: MIPS32 (Release 1) position-independent o32 code, in the header and in .MIPS.abiflags;
# the floating-point ABI as Debian's compiler gives it, which the loader of a hard-float process
# accepts.
flags=$(mipsel-linux-gnu-readelf -h "$tap" | sed -n 's/^ *Flags: *0x[0-9a-f]*, //p')
[ "$flags" = "noreorder, pic, cpic, o32, mips32" ] ||
  fault "header flags \"$flags\", not \"noreorder, pic, cpic, o32, mips32\""
attributes=$(mipsel-linux-gnu-readelf -A "$tap")
for line in "ISA: MIPS32" "ISA Extension: None" "GPR size: 32" \
  "FP ABI: Hard float (32-bit CPU, Any FPU)" \
  "Tag_GNU_MIPS_ABI_FP: Hard float (32-bit CPU, Any FPU)"; do
  echo "$attributes" | grep -qxF "$line" || echo "$attributes" | grep -qxF "  $line" ||
    fault "MIPS attributes without \"$line\": $(echo "$attributes" | grep -E 'ISA|FP' | tr '\n' ' ')"
done
echo "$attributes" | grep -A1 '^ASEs:' | tail -n 1 | grep -qx '[[:space:]]*None' ||
  fault "application-specific extensions: $(echo "$attributes" | grep -A3 '^ASEs:' | tr '\n' ' ')"

# Libraries and symbols.
dynamic=$(mipsel-linux-gnu-readelf -dW "$tap")
needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | tr '\n' ' ')
[ "$needed" = "/tapapi/TMS/libtap.so libdl.so.0 libc.so.0 " ] ||
  fault "needs \"$needed\", not the receiver's three libraries in their order"
# "Num: Value Size Type Bind Vis Ndx Name" of every dynamic symbol but the null one and sections.
symbols() {
  mipsel-linux-gnu-readelf --dyn-syms -W "$1" | awk '$1 ~ /^[0-9]+:$/ && $8 != "" && $4 != "SECTION"'
}
exports=$(symbols "$tap" | awk '$7 != "UND" { print $4, $5, $6, $8 }' | sort | tr '\n' ';')
expected="FUNC GLOBAL DEFAULT TAP_EventHandler;FUNC GLOBAL DEFAULT TAP_Main;\
FUNC GLOBAL DEFAULT __TAP_Init_;OBJECT GLOBAL DEFAULT __tap_Header__;\
OBJECT GLOBAL DEFAULT __tap_author_name__;OBJECT GLOBAL DEFAULT __tap_description__;\
OBJECT GLOBAL DEFAULT __tap_etc_str__;OBJECT GLOBAL DEFAULT __tap_program_name__;\
OBJECT GLOBAL DEFAULT __tap_ud__;"
[ "$exports" = "$expected" ] || fault "exports \"$exports\", not the entry points and the header"
# The receiver's C library offers its string functions, vsnprintf, strtoul, open, write and close;
# its loader library dlopen, dlsym, dlerror and dlclose.
library="memcpy memmove memset memcmp strlen strcpy strncpy strcat strcmp strncmp strchr strrchr
  strstr vsnprintf strtoul open write close dlopen dlsym dlerror dlclose"
interface=$(symbols "$libtap" | awk '$7 != "UND" && $4 == "OBJECT" { print $8 }' | tr '\n' ' ')
[ -n "$interface" ] || fault "no host interface objects in $libtap"
symbols "$tap" | awk -v tap="$tap" -v library="$library" -v interface="$interface" '
  BEGIN {
    n = split(library, l, /[ \n]+/); for (i = 1; i <= n; i++) function_ok[l[i]] = 1
    n = split(interface, o, " "); for (i = 1; i <= n; i++) object_ok[o[i]] = 1
  }
  $7 == "UND" && !($4 == "FUNC" && $8 in function_ok) && !($4 == "OBJECT" && $8 in object_ok) {
    printf "%s: imports %s %s %s, neither a host interface object nor a library function it may\n", tap, $5, $4, $8
  }' >"$work/imports"
[ -s "$work/imports" ] && { cat "$work/imports"; faults=$((faults + 1)); }

# Nothing that the receiver's loader would have to run or resolve beyond the plain symbols.
sections=$(mipsel-linux-gnu-readelf -SW "$tap" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .*/\1/p')
for section in .tdata .tbss .init .fini .init_array .fini_array .preinit_array .ctors .dtors \
  .gnu.version .gnu.version_r .gnu.version_d; do
  echo "$sections" | grep -qxF "$section" && fault "carries $section"
done
for tag in INIT FINI INIT_ARRAY FINI_ARRAY PREINIT_ARRAY VERSYM VERNEED VERDEF TEXTREL; do
  echo "$dynamic" | grep -q "($tag)" && fault "dynamic entry $tag"
done
echo "$dynamic" | grep '(FLAGS' | grep -q TEXTREL && fault "flagged for text relocations"
echo "$dynamic" | grep -q '(HASH)' || fault "no DT_HASH: the receiver's loader looks symbols up there"
mipsel-linux-gnu-readelf -lW "$tap" | grep -q '^ *TLS ' && fault "a thread-local storage segment"
symbols "$tap" | awk '$4 == "TLS"' | grep -q . && fault "thread-local symbols"
mipsel-linux-gnu-nm "$tap" 2>/dev/null | grep -q '_GLOBAL__sub_I' && fault "global constructors"

# The module header's six sections, in their order, directly after the read-only data.
header=$(echo "$sections" | grep -A6 -xF .rodata | tr '\n' ' ')
[ "$header" = ".rodata ._tap_etcinfo ._tap_description ._tap_author_name ._tap_program_name \
._tap_id ._tap_header " ] || fault "after the read-only data: \"$header\""

[ "$faults" -eq 0 ]
