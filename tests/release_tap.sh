#!/bin/sh
# The TAP a viewer installs: no run path, no folder of the build machine, and the same bytes from
# two copies of the source in different folders, built with the same SOURCE_DATE_EPOCH.
# Usage: release_tap.sh SOURCE_DIR MIPS_BUILD_DIR
set -eu
source_dir=$1
mips_dir=$2
work=$(mktemp -d /tmp/tobrin-release-XXXXXX)
trap 'rm -rf "$work"' EXIT

# check FILE FOLDER...: FILE has no run path and names none of the folders.
check() {
  file=$1
  shift
  if readelf -d "$file" | grep -E 'RPATH|RUNPATH'; then
    echo "$file carries a run path"
    exit 1
  fi
  for folder in "$@"; do
    if grep -aqF "$folder" "$file"; then
      echo "$file names the build machine's folder $folder"
      exit 1
    fi
  done
}

check "$mips_dir/Tobrin.tap" "$source_dir" "$mips_dir" /usr/
# 1766361600 is 2025-12-22 00:00 UTC.
for copy in a checkout-in-a-longer-folder; do
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | (mkdir "$work/$copy" &&
    tar -C "$work/$copy" -xf -)
  SOURCE_DATE_EPOCH=1766361600 cmake -S "$work/$copy" -B "$work/$copy/build" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$work/$copy/cmake/mipsel-linux-gnu.cmake" \
    >"$work/$copy.log" 2>&1 &&
    SOURCE_DATE_EPOCH=1766361600 cmake --build "$work/$copy/build" --target Tobrin -j 2 \
      >>"$work/$copy.log" 2>&1 || {
    cat "$work/$copy.log"
    exit 1
  }
  check "$work/$copy/build/Tobrin.tap" "$work" "$source_dir" /usr/
done
cmp "$work/a/build/Tobrin.tap" "$work/checkout-in-a-longer-folder/build/Tobrin.tap"
grep -aq "Dec 22 2025" "$work/a/build/Tobrin.tap" || {
  echo "the build date does not follow SOURCE_DATE_EPOCH"
  exit 1
}
