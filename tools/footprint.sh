#!/bin/sh
# The README's sentence on the footprint of a MIPS TAP file (make bench writes it there; a test
# holds the README to the file built).
# Usage: footprint.sh TAPFILE
set -eu
tap=$1
read_only=0 written=0
for segment in $(mipsel-linux-gnu-readelf -lW "$tap" | awk '$1 == "LOAD" { print $5 "/" $7 }'); do
  case ${segment#*/} in
    *W*) written=$((written + ${segment%/*})) ;;
    *) read_only=$((read_only + ${segment%/*})) ;;
  esac
done
font=$(mipsel-linux-gnu-nm -S -t d "$tap" | awk '$4 == "Arial_14_Bitmap" { print $2 + 0 }')
mipsel-linux-gnu-size -A "$tap" | awk -v size="$(stat -c %s "$tap")" -v ro="$read_only" \
  -v rw="$written" -v font="$font" '
  $1 == ".text" || $1 == ".MIPS.stubs" { code += $2 }
  $1 == ".bss" || $1 == ".sbss" { bss += $2 }
  END {
    printf "`build/mips/Tobrin.tap` is %d bytes: %d read-only (%d of code,", size, ro, code
    printf " the font'"'"'s bitmap %d),\n%d bytes of initialised", font, rw
    printf " and %d of zero-initialised data.\n", bss
  }'
