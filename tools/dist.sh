#!/bin/sh
# Writes the release package: Tobrin.tap of the MIPS build, the user guide, Tobrin's licence and
# the font's licence notice. Entries carry SOURCE_DATE_EPOCH as their time when it is set.
# Usage: dist.sh MIPS_BUILD_DIR OUTPUT.zip
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
mips=$1
out=$(mkdir -p "$(dirname "$2")" && cd "$(dirname "$2")" && pwd)/$(basename "$2")
stage=$(mktemp -d /tmp/tobrin-dist-XXXXXX)
trap 'rm -rf "$stage"' EXIT

files="Tobrin.tap Tobrin.txt LICENSE LiberationSans-LICENSE"
cp "$mips/Tobrin.tap" "$root/docs/Tobrin.txt" "$root/LICENSE" "$root/tap/osd/LiberationSans-LICENSE" \
  "$stage/"
chmod 644 "$stage"/*
set -- cf "$out" --format=zip
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  set -- "$@" "--mtime=$(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"
fi
rm -f "$out"
(cd "$stage" && cmake -E tar "$@" $files)
echo "Wrote $out"
