#!/bin/sh
# make demo: the receiver's own plug-in file (build/mips/Tobrin.tap) at work in the emulator,
# told step by step, with its screenshots in build/demo/. The story is tools/demo.tst.
set -e
cd "$(dirname "$0")/.."
rm -rf build/demo
mkdir -p build/demo
disk=$(mktemp -d)
trap 'rm -rf "$disk"' EXIT
mkdir -p "$disk/ProgramFiles" "$disk/DataFiles" "$disk/MediaFiles"
build/host/tapemu --narrate --disk "$disk" --screenshots build/demo/sync build/mips/Tobrin.tap \
  tools/demo.tst
echo
echo "Tobrin's files on the receiver's disk afterwards:"
find "$disk/ProgramFiles" -mindepth 1 | sed "s|$disk||; s|^|  |"
tr -d '\r' < "$disk/ProgramFiles/Settings/Tobrin/tb.ini" | sed 's/^/  tb.ini: /'
echo
echo "Screenshots in build/demo/:"
find build/demo -name '*.png' | sort | sed 's/^/  /'

# Second act: a receiver with a remote control of type 2, its model table made from
# tools/demo_models.txt. Story: tools/demo_remote2.tst.
echo
mkdir -p build/demo/remote2
disk2=$(mktemp -d)
trap 'rm -rf "$disk" "$disk2"' EXIT
mkdir -p "$disk2/ProgramFiles/Settings" "$disk2/DataFiles"
build/host/modeltable tools/demo_models.txt "$disk2/ProgramFiles/Settings/FirmwareTMS.dat"
build/host/tapemu --narrate --disk "$disk2" --sysid 0x1234 --screenshots build/demo/remote2/sync \
  build/mips/Tobrin.tap tools/demo_remote2.tst
echo
echo "Screenshots of the second act in build/demo/remote2/:"
find build/demo/remote2 -name '*.png' | sort | sed 's/^/  /'
