#!/bin/sh
# make demo: the receiver's own plug-in file (build/mips/Tobrin.tap) at work in the emulator,
# told step by step, with its screenshots in build/demo/. The story is tools/demo.tst.
set -e
cd "$(dirname "$0")/.."
rm -rf build/demo
mkdir -p build/demo
build/host/tapemu --narrate --screenshots build/demo/sync build/mips/Tobrin.tap tools/demo.tst
echo
echo "Screenshots are in build/demo/:"
find build/demo -name '*.png' | sort | sed 's/^/  /'
