#!/bin/sh
# Runs flow.tst once as it stands and then once for each call of CALL in that run, with that call
# failing (--fail CALL@N), and once with every call of CALL failing. Each run must end with the
# flow's expectations held, and leave on the disk every line of "tb.ini", a whole "tb.lst" (the
# previous one, or one naming a file the flow played) and every file it was not asked to delete.
# Usage: run.sh TAPEMU TAPFILE CALL
set -eu
tapemu=$1
tap=$2
call=$3
flow=$(dirname "$0")/flow.tst
work=$(mktemp -d /tmp/tobrin-faults-XXXXXX)
trap 'rm -rf "$work"' EXIT
settings=ProgramFiles/Settings/Tobrin
ini='; the keys of Tobrin\r\nStartkey=65609\r\n[other]\r\nName=value\r\nDelkey=65574\r\n'

# The previous record: block 500 of the recording /DataFiles/Old.rec.
record() {
  printf '\364\001\000\000\002\000\000\000Old.rec'
  head -c 121 /dev/zero
  printf '/DataFiles'
  head -c 2038 /dev/zero
}

# run NAME [OPTION...]: the flow on a fresh disk; fails with the reason.
run() {
  name=$1
  shift
  disk=$work/$name
  mkdir -p "$disk/$settings" "$disk/DataFiles" "$disk/MediaFiles"
  printf "$ini" >"$disk/$settings/tb.ini"
  record >"$disk/$settings/tb.lst"
  if ! "$tapemu" --disk "$disk" "$@" "$tap" "$flow" >"$work/$name.out" 2>&1; then
    echo "$name: the flow did not hold:"
    cat "$work/$name.out"
    exit 1
  fi
  printf "$ini" | cmp -s - "$disk/$settings/tb.ini" || {
    echo "$name: tb.ini lost lines; it holds:"
    cat "$disk/$settings/tb.ini"
    exit 1
  }
  lst=$disk/$settings/tb.lst
  if ! record | cmp -s - "$lst" &&
    ! { [ "$(wc -c <"$lst")" -eq 2184 ] && head -c 16 "$lst" | tail -c 8 | grep -aqE '^(Old|News|Keep)\.rec'; }; then
    echo "$name: tb.lst is neither the previous record nor a whole new one"
    exit 1
  fi
  # Without a fault the flow does what it is for: the confirmed recording goes.
  if [ "$name" = plain ] && [ -e "$disk/DataFiles/Old.rec" ]; then
    echo "plain: the quick delete did not delete /DataFiles/Old.rec"
    exit 1
  fi
  for kept in DataFiles/News.rec DataFiles/News.rec.inf DataFiles/News.rec.nav DataFiles/Keep.rec \
    DataFiles/Keep.rec.inf ProgramFiles/Old.rec ProgramFiles/Old.rec.inf; do
    [ -f "$disk/$kept" ] || {
      echo "$name: /$kept is gone"
      exit 1
    }
  done
  rm -rf "$disk"
}

run plain --trace "$work/trace"
calls=$(grep -c "\"call\": \"$call\"" "$work/trace" || true)
n=1
while [ "$n" -le "$calls" ]; do
  run "$call@$n" --fail "$call@$n"
  n=$((n + 1))
done
run "$call" --fail "$call"
echo "$call: failed each of its $calls calls in turn, and every call"
