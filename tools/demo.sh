#!/bin/sh
# The plug-in at work in the emulator: the MIPS build, as a viewer installs it.
set -e
cd "$(dirname "$0")/.."
mkdir -p build/demo
disk=$(mktemp -d)
trap 'rm -rf "$disk"' EXIT
mkdir -p "$disk/ProgramFiles" "$disk/DataFiles" "$disk/MediaFiles"
echo "The receiver starts Tobrin (build/mips/Tobrin.tap) from /ProgramFiles."
build/host/tapemu --disk "$disk" build/mips/Tobrin.tap
echo "Tobrin is resident. It made its settings folder and wrote its keys:"
find "$disk/ProgramFiles" -mindepth 1 | sed "s|$disk||; s|^|  |"
tr -d '\r' < "$disk/ProgramFiles/Settings/Tobrin/tb.ini" | sed 's/^/  tb.ini: /'
