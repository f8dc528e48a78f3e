#!/bin/sh
# make live: the receiver's own plug-in file (build/mips/Tobrin.tap) live in the emulator, served
# as a web page (tapemu --serve), on a demo disk made afresh in build/live/disk. Ctrl-C ends it.
#   LIVE_ADDRESS  [ADDR:]PORT to serve on (default 8470, on 127.0.0.1)
#   LIVE_OPTIONS  further tapemu options, for example "--sysid 0x1234" for the model with a
#                 remote of type 2 in the demo's model table, or "--lang 2"
set -e
cd "$(dirname "$0")/.."
disk=build/live/disk
rm -rf "$disk"
mkdir -p "$disk/ProgramFiles/Settings" "$disk/DataFiles" "$disk/MediaFiles"
block=9024
recording() {
  truncate -s $(($2 * block)) "$disk/DataFiles/$1"
  : > "$disk/DataFiles/$1.inf"
  : > "$disk/DataFiles/$1.nav"
}
recording News.rec 3000
recording Film.rec 5000
recording "Quiz Night.rec" 2000
# A media file resumes 6000 blocks (a minute here) before where it stopped, and from its start
# when fewer than 12,000 blocks were left: 40,000 blocks let a stop after one to four and a half
# minutes show a resume.
truncate -s $((40000 * block)) "$disk/MediaFiles/Concert.mkv"
build/host/modeltable tools/demo_models.txt "$disk/ProgramFiles/Settings/FirmwareTMS.dat"
echo "Open the address below in a browser. Start a recording from the disk, press Quick delete"
echo "(or d), move to Yes with the left arrow and confirm with OK (Enter). Play Concert.mkv for"
echo "more than a minute, stop it and press Quick start: it goes on a minute before the stop."
echo "Ctrl-C ends it."
# A TAP that hangs is shown on the page after 5 seconds, as a crash is.
# shellcheck disable=SC2086
exec build/host/tapemu --serve "${LIVE_ADDRESS:-8470}" --disk "$disk" --timeout 5 $LIVE_OPTIONS \
  build/mips/Tobrin.tap
