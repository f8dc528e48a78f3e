#!/bin/sh
# tapemu as a kit: installed with DESTDIR, moved to another folder (whose name has a space), and
# used from outside this repository as a plug-in developer would, with nothing of the build
# folders on PATH: the example plug-in built from the installed TapPlatform package for the
# receiver and for the PC and its script run on both builds; the contract check and the link
# refusing what the receiver cannot run; tapemu found through a link, and told where the MIPS
# build is.
# Usage: kit_test.sh HOST_BUILD_DIR
set -eu
build=$1
work=$(mktemp -d /tmp/tapemu-kit-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}
# run LOG COMMAND...: the command's output goes to LOG; shown when it fails.
run() {
  log=$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log"
    fail "failed: $*"
  }
}

DESTDIR="$work/stage" run "$work/install.log" cmake --install "$build" --prefix /opt/tapemu
tree="$work/moved tree"
mv "$work/stage/opt/tapemu" "$tree"
rm -rf "$work/stage"
cd /
export PATH=/usr/bin:/bin
unset TAPEMU_MIPS_DIR

"$tree/bin/tapemu" --help | grep -q TAPEMU_MIPS_DIR || fail "--help does not name TAPEMU_MIPS_DIR"
# Whole in itself: no link leads out of the tree (the sysroot's C library is a copy).
find "$tree" -type l | while read -r link; do
  case $(readlink -f "$link") in
  "$tree"/*) ;;
  *) fail "$link leads out of the tree, to $(readlink -f "$link")" ;;
  esac
done
[ -x "$tree/lib/tapemu/mips/sysroot/lib/ld.so.1" ] || fail "the sysroot's loader is not executable"
for file in bin/tapemu lib/tapemu/libtap.so lib/tapemu/mips/tapemu; do
  if readelf -d "$tree/$file" | grep -E 'RPATH|RUNPATH'; then fail "$file carries a run path"; fi
done

# The example, copied out of the installed tree, built and tested there.
cp -R "$tree/share/doc/tapemu/examples/hello" "$work/hello"
run "$work/configure.log" cmake -S "$work/hello" -B "$work/hello/build" "-DCMAKE_PREFIX_PATH=$tree"
run "$work/build.log" cmake --build "$work/hello/build"
for file in host/hello.tap mips/hello.tap; do
  [ -f "$work/hello/build/$file" ] || fail "no $file"
done
file=$(mipsel-linux-gnu-readelf -h "$work/hello/build/mips/hello.tap")
echo "$file" | grep -q 'MIPS R3000' || fail "mips/hello.tap is not a MIPS file: $file"
# Linked as the plug-in is: its references bound inside it.
for file in host mips; do
  mipsel-linux-gnu-readelf -d "$work/hello/build/$file/hello.tap" | grep -q '(FLAGS).*SYMBOLIC' ||
    fail "$file/hello.tap is not linked -Bsymbolic"
done
run "$work/ctest.log" ctest --test-dir "$work/hello/build" --output-on-failure
grep -q '100% tests passed, 0 tests failed out of 2' "$work/ctest.log" ||
  fail "the example's two runs did not both pass: $(cat "$work/ctest.log")"

# A failing expectation fails the installed tapemu's run on both builds.
sed 's/shown 2/shown 3/' "$work/hello/hello.tst" >"$work/wrong.tst"
for file in host mips; do
  status=0
  "$tree/bin/tapemu" "$work/hello/build/$file/hello.tap" "$work/wrong.tst" \
    >"$work/wrong.out" 2>&1 || status=$?
  [ "$status" -eq 1 ] && grep -q 'seen:     "shown 2\\n"' "$work/wrong.out" ||
    fail "$file: a wrong expectation gave status $status: $(cat "$work/wrong.out")"
done

# Through a link on PATH, the tree is still found; TAPEMU_MIPS_DIR names another MIPS build.
mkdir "$work/bin"
ln -s "$tree/bin/tapemu" "$work/bin/tapemu"
PATH="$work/bin:$PATH" tapemu "$work/hello/build/mips/hello.tap" "$work/hello/hello.tst" ||
  fail "tapemu through a link does not run the MIPS TAP"
status=0
TAPEMU_MIPS_DIR="$work/elsewhere" "$tree/bin/tapemu" "$work/hello/build/mips/hello.tap" \
  >"$work/elsewhere.out" 2>&1 || status=$?
[ "$status" -eq 3 ] &&
  grep -qF "missing the MIPS build of tapemu, $work/elsewhere/tapemu (TAPEMU_MIPS_DIR" \
    "$work/elsewhere.out" || fail "TAPEMU_MIPS_DIR not followed: $(cat "$work/elsewhere.out")"
# tapemu copied out of its tree says where it looked.
mkdir "$work/lone"
cp "$tree/bin/tapemu" "$work/lone/tapemu"
status=0
"$work/lone/tapemu" "$work/hello/build/host/hello.tap" >"$work/lone.out" 2>&1 || status=$?
[ "$status" -eq 3 ] && grep -qF "$work/lib/tapemu/libtap.so" "$work/lone.out" &&
  grep -q 'cmake --install' "$work/lone.out" ||
  fail "a lone tapemu: status $status: $(cat "$work/lone.out")"

# What the receiver cannot run does not get built: a host call the platform does not offer stops
# the link, naming it; floating-point code stops the receiver's file at the contract check.
mkdir "$work/refused"
cat >"$work/refused/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(Refused CXX)
find_package(TapPlatform REQUIRED)
add_tap(foreign foreign.cpp)
add_tap(floating floating.cpp)
EOF
entry='TAP_MODULE_HEADER("Refused", "Tests", "Refused", 1, 0, 0x52, 0x54)
extern "C" TAP_EXPORT uint32_t TAP_EventHandler(uint16_t, uint32_t key, uint32_t) { return key; }
extern "C" TAP_EXPORT int __TAP_Init_(TapRegistration* r) {
  r->main = TAP_Main;
  r->eventHandler = TAP_EventHandler;
  return 0;
}'
cat >"$work/refused/foreign.cpp" <<EOF
#include "tap.h"
#include "tap_module.h"
extern "C" int (*TAP_Not_Provided)(int);
extern "C" TAP_EXPORT int TAP_Main() { return TAP_Not_Provided(1); }
$entry
EOF
cat >"$work/refused/floating.cpp" <<EOF
#include "tap.h"
#include "tap_module.h"
volatile float scale = 1.5f;
extern "C" TAP_EXPORT int TAP_Main() { return int(scale * float(TAP_GetTick())) + 1; }
$entry
EOF
run "$work/refused.log" cmake -S "$work/refused" -B "$work/refused/build" \
  "-DCMAKE_PREFIX_PATH=$tree"
for target in foreign foreign_mips floating_mips; do
  if cmake --build "$work/refused/build" --target "$target" >"$work/$target.log" 2>&1; then
    fail "$target was built"
  fi
done
grep -q "undefined reference to .TAP_Not_Provided" "$work/foreign.log" ||
  fail "the PC link does not name TAP_Not_Provided: $(cat "$work/foreign.log")"
grep -q "undefined reference to .TAP_Not_Provided" "$work/foreign_mips.log" ||
  fail "the receiver's link does not name TAP_Not_Provided: $(cat "$work/foreign_mips.log")"
grep -q "in TAP_Main is a floating-point instruction" "$work/floating_mips.log" ||
  fail "the contract check does not report the FPU code: $(cat "$work/floating_mips.log")"
[ ! -e "$work/refused/build/mips/floating.tap" ] || fail "the refused mips/floating.tap is there"
run "$work/floating.log" cmake --build "$work/refused/build" --target floating

# add_tap in a folder below the one that found the package: the include directories and
# definitions given to the PC target hold for the receiver's file too.
mkdir -p "$work/options/part/include"
cat >"$work/options/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(Options CXX)
find_package(TapPlatform REQUIRED)
add_subdirectory(part)
EOF
cat >"$work/options/part/CMakeLists.txt" <<'EOF'
add_tap(options options.cpp)
target_include_directories(options PRIVATE include)
target_compile_definitions(options PRIVATE "GREETING=\"hi there\"" ANSWER=42)
EOF
echo '#define FROM_THE_HEADER 1' >"$work/options/part/include/option.h"
cat >"$work/options/part/options.cpp" <<EOF
#include "option.h"
#include "tap.h"
#include "tap_module.h"
#if !defined(FROM_THE_HEADER) || ANSWER != 42
#error the target's include directories or definitions are missing
#endif
extern "C" TAP_EXPORT int TAP_Main() { return TAP_Hdd_Create(GREETING, ATTR_NORMAL), 1; }
$entry
EOF
run "$work/options.log" cmake -S "$work/options" -B "$work/options/build" \
  "-DCMAKE_PREFIX_PATH=$tree"
run "$work/options_build.log" cmake --build "$work/options/build"
echo 'expect exists /ProgramFiles/hi\x20there' >"$work/options.tst"
for file in host mips; do
  run "$work/options_$file.log" "$tree/bin/tapemu" "$work/options/build/part/$file/options.tap" \
    "$work/options.tst"
done

# A TAP built elsewhere that imports what the platform does not offer is refused when it loads,
# with the name, on both builds.
include="$tree/include/tapplatform"
script="$tree/lib/cmake/TapPlatform/tap.ld"
runtime="$tree/lib/tapemu"
run "$work/foreign_host.log" g++ -std=c++20 -shared -fPIC "-I$include" "-Wl,-T,$script" \
  -nodefaultlibs -o "$work/foreign_host.tap" "$work/refused/foreign.cpp" "$runtime/libtap.so" \
  "$runtime/lib/libdl.so.0" "$runtime/lib/libc.so.0" -lc
run "$work/foreign_mips.log" mipsel-linux-gnu-g++ -std=c++20 -march=mips32 -fno-exceptions \
  -shared -fPIC -nostdlib "-I$include" "-Wl,-T,$script" -o "$work/foreign_mips.tap" \
  "$work/refused/foreign.cpp" "$runtime/mips/libtap.so" "$runtime/mips/stubs/libdl.so.0" \
  "$runtime/mips/stubs/libc.so.0"
for file in foreign_host foreign_mips; do
  status=0
  "$tree/bin/tapemu" "$work/$file.tap" >"$work/$file.out" 2>&1 || status=$?
  [ "$status" -eq 3 ] && grep -q "undefined symbol: TAP_Not_Provided" "$work/$file.out" ||
    fail "$file.tap: status $status: $(cat "$work/$file.out")"
done
