#!/bin/sh
# release_check.sh catches what it is for: a word of MIPS32 Release 2 (seb, which Debian's
# compiler emits by default) and a single-precision multiply on the FPU, each in a small shared
# object of its own.
# Usage: release_check_catches.sh SOURCE_DIR MIPS_BUILD_DIR
set -eu
check=$1/tests/release_check.sh
libtap=$2/libtap.so
work=$(mktemp -d /tmp/tobrin-catches-XXXXXX)
trap 'rm -rf "$work"' EXIT

# expect NAME FAULT...: release_check.sh fails on NAME.so and reports every FAULT.
expect() {
  name=$1
  shift
  if sh "$check" "$work/$name.so" "$libtap" >"$work/$name.out"; then
    echo "release_check.sh passes $name.so"
    exit 1
  fi
  for fault in "$@"; do
    grep -qF "$fault" "$work/$name.out" || {
      echo "release_check.sh does not report \"$fault\" for $name.so:"
      cat "$work/$name.out"
      exit 1
    }
  done
}

cc="mipsel-linux-gnu-gcc -O2 -fPIC -shared -nostdlib"
echo 'int widen(int x) { return (signed char)x; }' >"$work/seb.c"
$cc -march=mips32r2 -o "$work/seb.so" "$work/seb.c"
mipsel-linux-gnu-objdump -d "$work/seb.so" | grep -q '	seb	' || {
  echo "the compiler made no seb"
  exit 1
}
seb=$(mipsel-linux-gnu-objdump -d "$work/seb.so" | sed -n 's/^ *[0-9a-f]*:\t\([0-9a-f]*\) *\tseb\t.*/\1/p')
expect seb "$seb in widen is no MIPS32 Release 1 instruction" 'header flags "noreorder, pic, cpic, o32, mips32r2"' \
  'MIPS attributes without "ISA: MIPS32"'

echo 'float times(float a, float b) { return a * b; }' >"$work/multiply.c"
$cc -march=mips32 -o "$work/multiply.so" "$work/multiply.c"
expect multiply "(mul.s " "in times is a floating-point instruction"
