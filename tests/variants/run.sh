#!/bin/sh
# Runs everyday.tst under one firmware variant of variants.txt.
# Usage: run.sh TAPEMU TAPFILE VARIANT
set -eu
tapemu=$1
tap=$2
variant=$3
here=$(dirname "$0")
line=$(grep -E "^$variant[[:space:]]" "$here/variants.txt") || {
  echo "no variant $variant in variants.txt"
  exit 2
}
uses=$(echo "$line" | awk '{print $2}')
options=$(echo "$line" | sed -E 's/^[^[:space:]]+[[:space:]]+[^[:space:]]+[[:space:]]*//')
work=$(mktemp -d /tmp/tobrin-variant-XXXXXX)
trap 'rm -rf "$work"' EXIT
start=0x10049
delete=0x10026
case ",$uses," in
*,remote2,*)
  start=0x1003E
  delete=0x1004A
  ;;
esac
# Keeps the lines for what the variant offers, without their marks, and leaves the others empty:
# a failure names the line of everyday.tst.
script=$work/$variant.tst
sed -e "s/@START@/$start/g" -e "s/@DEL@/$delete/g" "$here/everyday.tst" | while IFS= read -r text; do
  case "$text" in
  '?!'*)
    use=${text#??}
    use=${use%% *}
    case ",$uses," in *,"$use",*) echo ;; *) printf "%s\n" "${text#* }" ;; esac
    ;;
  '?'*)
    use=${text#?}
    use=${use%% *}
    case ",$uses," in *,"$use",*) printf "%s\n" "${text#* }" ;; *) echo ;; esac
    ;;
  *) printf "%s\n" "$text" ;;
  esac
done >"$script"
eval "set -- $options"
"$tapemu" "$@" "$tap" "$script" || {
  status=$?
  echo "(under $variant: $options; the line is everyday.tst's)"
  exit $status
}
