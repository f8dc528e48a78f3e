# cmake --install (make install PREFIX=...): tapemu with what it runs on, on both builds, and the
# TapPlatform package, in a tree that runs where it lies (emu/core/runtime_folders.h):
#   bin/tapemu
#   lib/tapemu/                  libtap.so, lib/ (the TAP's "libc.so.0", "libdl.so.0"), firmware/
#   lib/tapemu/mips/             the MIPS build (from TOBRIN_MIPS_DIR) laid out as its build folder:
#                                tapemu, libtap.so, lib/, firmware/, the link stubs in stubs/, and
#                                sysroot/ with the mipsel C library it runs on under qemu
#   lib/cmake/TapPlatform/       find_package(TapPlatform): add_tap, tap.ld, the contract check
#   include/tapplatform/         tap.h, tap_module.h
#   share/doc/tapemu/examples/   a plug-in of one's own, to start from
# The host build installs the MIPS build's files too, which must be built first (make installs
# both).
if(TOBRIN_MIPS)
  install(CODE "message(FATAL_ERROR \"install from the host build (cmake --install build/host, or \"
    \"make install), which installs this build's files with its own\")")
  return()
endif()

set(runtime lib/tapemu)
set(mips_dir ${TOBRIN_MIPS_DIR})
if(NOT mips_dir)
  set(mips_dir ${PROJECT_SOURCE_DIR}/build/mips)
endif()

install(TARGETS tapemu RUNTIME DESTINATION bin)
install(TARGETS tap LIBRARY DESTINATION ${runtime})
install(TARGETS shim_libc shim_libdl LIBRARY DESTINATION ${runtime}/lib)
get_directory_property(emu_targets DIRECTORY ${PROJECT_SOURCE_DIR}/emu BUILDSYSTEM_TARGETS)
list(FILTER emu_targets INCLUDE REGEX "^fw_")
install(TARGETS ${emu_targets} LIBRARY DESTINATION ${runtime}/firmware)

install(CODE "
  foreach(file tapemu libtap.so lib/libc.so.0 stubs/libstub_libc.so sysroot/lib/ld.so.1)
    if(NOT EXISTS \"${mips_dir}/\${file}\")
      message(FATAL_ERROR \"the MIPS build in ${mips_dir} is not built (no \${file}): build it \"
        \"first (make mips), or give its folder with -DTOBRIN_MIPS_DIR=\")
    endif()
  endforeach()")
install(PROGRAMS ${mips_dir}/tapemu DESTINATION ${runtime}/mips)
install(FILES ${mips_dir}/libtap.so DESTINATION ${runtime}/mips)
install(DIRECTORY ${mips_dir}/lib ${mips_dir}/firmware DESTINATION ${runtime}/mips)
# The link stubs under the sonames a TAP records.
install(FILES ${mips_dir}/stubs/libstub_libc.so DESTINATION ${runtime}/mips/stubs RENAME libc.so.0)
install(FILES ${mips_dir}/stubs/libstub_libdl.so DESTINATION ${runtime}/mips/stubs
  RENAME libdl.so.0)
# The sysroot: of Debian's mipsel C library what the MIPS build of tapemu needs (readelf -d), so
# that the tree runs without the cross packages; libtap.so where the receiver keeps it, as a link
# within the tree.
set(sysroot_libraries ld.so.1 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0)
install(CODE "
  file(REAL_PATH \"${mips_dir}/sysroot/lib\" from)
  set(files \"\")
  foreach(library ${sysroot_libraries})
    list(APPEND files \"\${from}/\${library}\")
  endforeach()
  file(INSTALL \${files} DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${runtime}/mips/sysroot/lib\"
    USE_SOURCE_PERMISSIONS FOLLOW_SYMLINK_CHAIN)
  set(tapapi \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${runtime}/mips/sysroot/tapapi/TMS\")
  file(MAKE_DIRECTORY \"\${tapapi}\")
  file(CREATE_LINK ../../../libtap.so \"\${tapapi}/libtap.so\" SYMBOLIC)")

install(FILES ${PROJECT_SOURCE_DIR}/platform/tap.h ${PROJECT_SOURCE_DIR}/platform/tap_module.h
  DESTINATION include/tapplatform)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TapPlatformConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/platform/TapPlatformConfig.cmake
  ${CMAKE_BINARY_DIR}/TapPlatformConfigVersion.cmake ${PROJECT_SOURCE_DIR}/platform/tap_flags.cmake
  ${PROJECT_SOURCE_DIR}/platform/tap.ld DESTINATION lib/cmake/TapPlatform)
# The same check as the plug-in's release file passes (tests/).
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tests/release_check.sh DESTINATION lib/cmake/TapPlatform
  RENAME check_tap.sh)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION share/doc/tapemu/examples)
