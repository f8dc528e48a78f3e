#!/bin/sh
# Installs what the build needs on a Debian machine: as root it installs the missing packages,
# otherwise it names them.
set -e
packages="cmake make g++ g++-mipsel-linux-gnu qemu-user-static libgtest-dev libgmock-dev
  libbenchmark-dev libpng-dev libfreetype-dev fonts-liberation2 pkg-config libmicrohttpd-dev
  libseccomp-dev nodejs chromium valgrind clang-14 libclang-rt-14-dev libfuzzer-14-dev llvm-14
  libxml2-utils groff-base"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $p"
done
# npm comes with some builds of nodejs and is a package of its own in Debian's.
command -v npm >/dev/null 2>&1 || missing="$missing npm"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "These Debian packages are missing:$missing"
  echo "Install them with: sudo apt-get install$missing"
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q $missing
