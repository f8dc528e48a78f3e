#!/bin/sh
# Runs flow.tst on two disks: one that holds settings, a last-play record from before and a model
# table, and an empty one, where the start-up makes the folders and "tb.ini". On each it runs the
# flow once as it stands, then once for each call of CALL in that run with that call failing
# (--fail CALL@N), and once with every call of CALL failing. Each run must end with the flow's
# expectations held and leave on the disk "tb.ini" as it was or as saved whole, the model table as
# it was, no "tb.lst" but a whole one (the one from before, or one naming a file the flow played;
# on the empty disk also an empty one), and every file it was not asked to delete.
# Usage: run.sh TAPEMU TAPFILE CALL
set -eu
tapemu=$1
tap=$2
call=$3
flow=$(dirname "$0")/flow.tst
work=$(mktemp -d /tmp/tobrin-faults-XXXXXX)
trap 'rm -rf "$work"' EXIT
settings=ProgramFiles/Settings/Tobrin
# The start writes "Startkey=65609" back one byte shorter, over the file in place: a zero byte
# follows the new text.
ini='; the keys of Tobrin\r\nStartkey=065609\r\n[other]\r\nName=value\r\nDelkey=65574\r\n'
saved='; the keys of Tobrin\r\nStartkey=65609\r\n[other]\r\nName=value\r\nDelkey=65574\r\n\0'

# The record from before: block 500 of the recording /DataFiles/Old.rec.
record() {
  printf '\364\001\000\000\002\000\000\000Old.rec'
  head -c 121 /dev/zero
  printf '/DataFiles'
  head -c 2038 /dev/zero
}

fail() {
  echo "$name: $1"
  exit 1
}

# run SETUP NAME [OPTION...]: the flow on a disk of that set-up; fails with the reason.
run() {
  setup=$1
  name="$1 $2"
  shift 2
  disk=$work/disk
  rm -rf "$disk"
  mkdir -p "$disk/DataFiles" "$disk/MediaFiles" "$disk/ProgramFiles"
  if [ "$setup" = prepared ]; then
    mkdir -p "$disk/$settings"
    printf "$ini" >"$disk/$settings/tb.ini"
    record >"$disk/$settings/tb.lst"
  fi
  if [ "$setup" = prepared ]; then
    "$tapemu" --disk "$disk" --sysid 0x1234 --model '0x1234 TRF-2400 1' "$@" "$tap" "$flow"
  else
    "$tapemu" --disk "$disk" "$@" "$tap" "$flow"
  fi >"$work/out" 2>&1 || fail "the flow did not hold: $(cat "$work/out")"

  lst=$disk/$settings/tb.lst
  if [ "$setup" = prepared ]; then
    { printf "$ini" | cmp -s - "$disk/$settings/tb.ini" ||
      printf "$saved" | cmp -s - "$disk/$settings/tb.ini"; } ||
      fail "tb.ini is neither the text from before nor the one saved; it holds: $(od -c "$disk/$settings/tb.ini" 2>&1)"
    [ -f "$lst" ] || fail "tb.lst is gone"
    table=$disk/ProgramFiles/Settings/FirmwareTMS.dat
    [ -f "$work/table" ] || cp "$table" "$work/table"
    cmp -s "$work/table" "$table" || fail "the model table changed"
  fi
  # On the empty disk a "tb.lst" that was made but could not be written stays empty: it is read
  # as no record.
  if [ "$setup" = empty ] && [ -f "$lst" ] && [ ! -s "$lst" ]; then
    :
  elif [ -f "$lst" ] && ! record | cmp -s - "$lst" &&
    ! { [ "$(wc -c <"$lst")" -eq 2184 ] &&
      head -c 16 "$lst" | tail -c 8 | grep -aqE '^((Old|News|Keep)\.rec|Clip\.mkv)'; }; then
    fail "tb.lst is neither the record from before nor a whole new one"
  fi
  # Without a fault the flow does what it is for: the remembered recording is started and
  # deleted.
  if [ "$name" = "prepared plain" ] && [ -e "$disk/DataFiles/Old.rec" ]; then
    fail "the quick delete did not delete /DataFiles/Old.rec"
  fi
  for kept in DataFiles/News.rec DataFiles/News.rec.inf DataFiles/News.rec.nav DataFiles/Keep.rec \
    DataFiles/Keep.rec.inf MediaFiles/Clip.mkv ProgramFiles/Old.rec ProgramFiles/Old.rec.inf; do
    [ -f "$disk/$kept" ] || fail "/$kept is gone"
  done
}

for setup in prepared empty; do
  run $setup plain --trace "$work/trace"
  calls=$(grep -c "\"call\": \"$call\"" "$work/trace" || true)
  n=1
  while [ "$n" -le "$calls" ]; do
    run $setup "$call@$n" --fail "$call@$n"
    n=$((n + 1))
  done
  run $setup "$call" --fail "$call"
  echo "$call on the $setup disk: failed each of its $calls calls in turn, and every call"
done
