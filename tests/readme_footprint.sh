#!/bin/sh
# The README's footprint of Tobrin.tap is that of the file this commit builds: a change of the
# plug-in that alters the file fails here until make bench has written the README's figures again.
# Usage: readme_footprint.sh SOURCE_DIR TAPFILE
set -eu
source=$1
tap=$2
lines=$(sh "$source/tools/footprint.sh" "$tap")
figures=$(sed -n '/^<!-- make bench: /,/^<!-- end of make bench -->/p' "$source/README.md")
echo "$lines" | while IFS= read -r line; do
  echo "$figures" | grep -qxF "$line" || {
    echo "README.md's footprint is not that of $tap, which says:"
    echo "$lines"
    echo "run make bench, which writes the README's figures of this commit"
    exit 1
  }
done
