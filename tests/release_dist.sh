#!/bin/sh
# The release package holds the MIPS build's Tobrin.tap as it stands, the guide and the notices.
# Usage: release_dist.sh SOURCE_DIR MIPS_BUILD_DIR
set -eu
source_dir=$1
mips_dir=$2
work=$(mktemp -d /tmp/tobrin-dist-test-XXXXXX)
trap 'rm -rf "$work"' EXIT

"$source_dir/tools/dist.sh" "$mips_dir" "$work/Tobrin-1.2.zip" >/dev/null
mkdir "$work/out"
(cd "$work/out" && cmake -E tar xf ../Tobrin-1.2.zip)
listing=$(cd "$work/out" && ls)
expected="LICENSE
LiberationSans-LICENSE
Tobrin.tap
Tobrin.txt"
if [ "$listing" != "$expected" ]; then
  printf 'the package holds:\n%s\nexpected:\n%s\n' "$listing" "$expected"
  exit 1
fi
cmp "$mips_dir/Tobrin.tap" "$work/out/Tobrin.tap"
cmp "$source_dir/docs/Tobrin.txt" "$work/out/Tobrin.txt"
cmp "$source_dir/LICENSE" "$work/out/LICENSE"
cmp "$source_dir/tap/osd/LiberationSans-LICENSE" "$work/out/LiberationSans-LICENSE"
