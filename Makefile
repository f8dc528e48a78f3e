# Everything goes through CMake; this file names the everyday commands.
#   make          the plug-in for the receiver and for the PC, and the emulator for both
#   make tap      build/mips/Tobrin.tap, the file a viewer installs
#   make test     build everything and run every test, also under the sanitizers
#   make fuzz     every fuzz target for FUZZ_SECONDS seconds (60 by default), JOBS at a time
#   make fuzz-coverage  what the fuzz targets' seeds reach, and the plug-in's lines they miss
#   make demo     the plug-in at work in the emulator, with screenshots in build/demo/
#   make live     the plug-in live in the emulator, served as a web page (tools/live.sh)
#   make bench    what the emulator and the plug-in cost per event, and the footprint of the TAP
#   make golden   writes the golden screenshots of the dialog and of the stand-in video
#                 (tests/golden/) again where they differ, after a change meant to alter them
#   make dist     build/dist/Tobrin-VERSION.zip, the release package
#   make install  tapemu on both builds and the TapPlatform package in PREFIX (/usr/local by
#                 default; the tree may be moved), as cmake --install build/host does
JOBS ?= $(shell nproc)
# The one place of the version is the project() line of CMakeLists.txt.
VERSION := $(shell sed -n "s/^project.Tobrin VERSION \([0-9.]*\).*/\1/p" CMakeLists.txt)
# cmake --build runs make again below this one; its folder lines would bury what a command tells.
MAKEFLAGS += --no-print-directory
# The build date in the module header is the compiler's date text. Pinned to the last commit's
# time, two checkouts of one commit give the same Tobrin.tap on any day.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DTOBRIN_WERROR=ON
endif

.PHONY: all tap host mips sanitize test fuzz fuzz-coverage demo live bench golden dist install setup \
  clean

all: host mips

setup:
	@tools/setup.sh

build/host/CMakeCache.txt: | setup
	cmake -S . -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOBRIN_MIPS_DIR=$(CURDIR)/build/mips $(CMAKE_FLAGS)

build/mips/CMakeCache.txt: | setup
	cmake -S . -B build/mips -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mipsel-linux-gnu.cmake $(CMAKE_FLAGS)

# The host build with clang, AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets.
build/sanitize/CMakeCache.txt: | setup
	cmake -S . -B build/sanitize -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DTOBRIN_SANITIZE=ON -DTOBRIN_MIPS_DIR=$(CURDIR)/build/mips $(CMAKE_FLAGS)

host: build/host/CMakeCache.txt
	cmake --build build/host -j $(JOBS)

mips: build/mips/CMakeCache.txt
	cmake --build build/mips -j $(JOBS)

sanitize: build/sanitize/CMakeCache.txt
	cmake --build build/sanitize -j $(JOBS)

tap: mips

# The sanitizer run leaves out the scenarios and the page's tests on the MIPS build, whose emulator
# it does not build, and the memory bound of a long run, which AddressSanitizer's quarantine of
# freed blocks exceeds.
test: host mips sanitize
	cd build/host && ctest --output-on-failure -j $(JOBS)
	cd build/sanitize && ctest --output-on-failure -j $(JOBS) -E '^(scenario|live)[.]mips[.]|ALongWaitStaysSmall'

fuzz: sanitize
	JOBS=$(JOBS) tools/fuzz.sh

# The fuzz targets with clang's source-based coverage and no sanitizers.
build/coverage/CMakeCache.txt: | setup
	cmake -S . -B build/coverage -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_BUILD_TYPE=Debug -DTOBRIN_COVERAGE=ON -DTOBRIN_MIPS_DIR=$(CURDIR)/build/mips $(CMAKE_FLAGS)

fuzz-coverage: build/coverage/CMakeCache.txt
	cmake --build build/coverage -j $(JOBS) --target fuzz_ini fuzz_lastplay fuzz_names fuzz_events \
	  fuzz_tapfile fuzz_firmware fuzz_render fuzz_script
	tools/fuzz_coverage.sh

demo: host mips
	tools/demo.sh

live: host mips
	tools/live.sh

bench: host mips
	tools/bench.sh

golden: host
	build/host/tapemu --update-goldens --backdrop tests/golden/backdrop.png build/host/Tobrin.tap \
	  tests/golden/dialog.tst
	build/host/tapemu --update-goldens build/host/Tobrin.tap tests/golden/standin.tst

dist: mips
	tools/dist.sh build/mips build/dist/Tobrin-$(VERSION).zip

PREFIX ?= /usr/local
install: host mips
	cmake --install build/host --prefix $(abspath $(PREFIX))

clean:
	rm -rf build
