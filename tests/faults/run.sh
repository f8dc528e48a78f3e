#!/bin/sh
# Runs flow.tst on two disks: one that holds settings, a last-play record from before and a model
# table, and an empty one, where the start-up makes the folders and "tb.ini". On each it runs the
# flow once as it stands, then once for each call of CALL in that run with that call failing
# (--fail CALL@N), and once with every call of CALL failing. Each run must end with the flow's
# expectations held (on the prepared disk with the viewer's keys, or with the default keys where
# the start could not read them) and leave on the disk "tb.ini" as it was or as saved whole, the
# model table as it was, no "tb.lst" but a whole one (the one from before, or one naming a file
# the flow played; on the empty disk also an empty one), and every file it was not asked to
# delete.
# Usage: run.sh TAPEMU TAPFILE CALL
set -eu
tapemu=$1
tap=$2
call=$3
flow=$(dirname "$0")/flow.tst
work=$(mktemp -d /tmp/tobrin-faults-XXXXXX)
trap 'rm -rf "$work"' EXIT
settings=ProgramFiles/Settings/Tobrin
# The viewer's keys, none of them a default, so that a save of the defaults over them shows. The
# start writes "Startkey=65600" back three bytes shorter, over the file in place: a line of one
# blank follows the new text.
ini='; the keys of Tobrin\r\nStartkey=0065600\t\r\n[other]\r\nName=value\r\nDelkey=65601\r\n'
saved='; the keys of Tobrin\r\nStartkey=65600\r\n[other]\r\nName=value\r\nDelkey=65601\r\n \r\n'
# The flow presses the viewer's keys; on the empty disk the start makes "tb.ini" with the defaults.
defaults=$work/defaults.tst
sed 's/0x10040/0x10049/; s/0x10041/0x10026/' "$flow" >"$defaults"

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

# disk SETUP: a new disk of that set-up.
disk() {
  rm -rf "$disk"
  mkdir -p "$disk/DataFiles" "$disk/MediaFiles" "$disk/ProgramFiles"
  if [ "$1" = prepared ]; then
    mkdir -p "$disk/$settings"
    printf "$ini" >"$disk/$settings/tb.ini"
    record >"$disk/$settings/tb.lst"
  fi
}

# flow SETUP SCRIPT [OPTION...]: the script on the disk; its output goes to $work/out.
flow() {
  flowsetup=$1
  script=$2
  shift 2
  if [ "$flowsetup" = prepared ]; then
    "$tapemu" --disk "$disk" --sysid 0x1234 --model '0x1234 TRF-2400 1' "$@" "$tap" "$script"
  else
    "$tapemu" --disk "$disk" "$@" "$tap" "$script"
  fi >"$work/out" 2>&1
}

# run SETUP NAME [OPTION...]: the flow on a disk of that set-up; fails with the reason.
run() {
  setup=$1
  name="$1 $2"
  shift 2
  disk=$work/disk
  disk $setup
  if [ "$setup" = empty ]; then
    flow empty "$defaults" "$@" || fail "the flow did not hold: $(cat "$work/out")"
  elif ! flow prepared "$flow" "$@"; then
    # A start that could not read "tb.ini" leaves it alone and runs on the default keys. A start
    # that saved it read the viewer's keys, and without a fault they must be in force.
    if [ "$name" = "prepared plain" ] || printf "$saved" | cmp -s - "$disk/$settings/tb.ini"; then
      fail "the flow did not hold with the viewer's keys: $(cat "$work/out")"
    fi
    disk prepared
    flow prepared "$defaults" "$@" ||
      fail "the flow held neither with the viewer's keys nor with the defaults: $(cat "$work/out")"
  fi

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
