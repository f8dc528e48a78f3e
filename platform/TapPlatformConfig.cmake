# find_package(TapPlatform): builds a TAP against tapemu's platform, from an installed tapemu tree
# (cmake --install), for the receiver and for the PC in one build.
#
#   find_package(TapPlatform REQUIRED)
#   add_tap(Hello hello.cpp)
#
# add_tap(NAME SOURCE...) makes, from the same C++ sources:
# - mips/NAME.tap, the file for the receiver: MIPS32 Release 1 code without the FPU, linked against
#   the receiver's libraries' link stubs and checked by TapPlatform_CHECK (the build fails with the
#   check's faults);
# - host/NAME.tap, the same plug-in for the PC, which tapemu runs in process.
# NAME is the PC file's target ($<TARGET_FILE:NAME>); the include directories and compile
# definitions given to it hold for the receiver's file as well, whose target NAME_mips has the
# file's path in its property TAP_FILE. The TAP interface is tap.h, the module header
# tap_module.h (TAP_MODULE_HEADER).
#
# Variables: TapPlatform_TAPEMU (the installed tapemu, for add_test), TapPlatform_INCLUDE_DIR,
# TapPlatform_CHECK (the contract check, a shell script: TAP LIBTAP), TapPlatform_MIPS_CXX.
cmake_minimum_required(VERSION 3.20)

get_filename_component(_tap_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(TapPlatform_INCLUDE_DIR ${_tap_prefix}/include/tapplatform)
set(TapPlatform_TAPEMU ${_tap_prefix}/bin/tapemu)
set(TapPlatform_CHECK ${CMAKE_CURRENT_LIST_DIR}/check_tap.sh)

# The receiver's file needs Debian's mipsel cross compiler and its binutils (the check reads the
# file with them).
find_program(TapPlatform_MIPS_CXX mipsel-linux-gnu-g++)
set(_tap_missing "")
if(NOT TapPlatform_MIPS_CXX)
  list(APPEND _tap_missing mipsel-linux-gnu-g++)
endif()
foreach(_tap_tool objdump readelf nm)
  find_program(_tap_found_${_tap_tool} mipsel-linux-gnu-${_tap_tool})
  if(NOT _tap_found_${_tap_tool})
    list(APPEND _tap_missing mipsel-linux-gnu-${_tap_tool})
  endif()
endforeach()
if(_tap_missing)
  list(JOIN _tap_missing ", " _tap_missing)
  set(TapPlatform_FOUND FALSE)
  string(CONCAT TapPlatform_NOT_FOUND_MESSAGE "a TAP for the receiver needs ${_tap_missing} "
    "(Debian packages g++-mipsel-linux-gnu and binutils-mipsel-linux-gnu)")
  return()
endif()

if(NOT TARGET TapPlatform::headers)
  add_library(TapPlatform::headers INTERFACE IMPORTED)
  set_target_properties(TapPlatform::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${TapPlatform_INCLUDE_DIR} INTERFACE_COMPILE_FEATURES cxx_std_17)
endif()

function(add_tap name)
  # Taken from beside this file at each call: a variable of the scope that found the package would
  # be empty in another folder's.
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  include(${here}/tap_flags.cmake)
  get_filename_component(runtime "${here}/../../../lib/tapemu" ABSOLUTE)
  set(script ${here}/tap.ld)
  set(check ${here}/check_tap.sh)
  set(sources "")
  foreach(source ${ARGN})
    get_filename_component(source ${source} ABSOLUTE)
    list(APPEND sources ${source})
  endforeach()
  if(sources STREQUAL "")
    message(FATAL_ERROR "add_tap(${name}): no sources")
  endif()

  # The PC's file: the TAP's three libraries are the emulator's libtap.so, "libdl.so.0" and
  # "libc.so.0", which load before the TAP and stand in front of the system's C library.
  add_library(${name} SHARED ${sources})
  target_link_libraries(${name} PRIVATE TapPlatform::headers)
  target_compile_options(${name} PRIVATE ${TAP_BASE_COMPILE_FLAGS}
    $<$<CXX_COMPILER_ID:GNU>:-fno-gnu-unique>)
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".tap" NO_SONAME ON
    SKIP_BUILD_RPATH ON LINK_DEPENDS ${script}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/host)
  target_link_options(${name} PRIVATE -Wl,-T,${script} ${TAP_BASE_LINK_OPTIONS}
    -Wl,--no-undefined -nodefaultlibs)
  target_link_libraries(${name} PRIVATE ${runtime}/libtap.so ${runtime}/lib/libdl.so.0
    ${runtime}/lib/libc.so.0 c gcc)

  # The receiver's file, with the cross compiler beside the project's own: each source compiled
  # with the PC target's include directories and definitions, linked against the link stubs of the
  # receiver's three libraries, then checked; only a file that passes gets its name.
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/mips)
  set(includes "$<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>")
  set(definitions "$<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>")
  set(standard "$<TARGET_PROPERTY:${name},CXX_STANDARD>")
  set(standard "$<IF:$<BOOL:${standard}>,${standard},20>")
  set(objects "")
  foreach(source ${sources})
    file(RELATIVE_PATH object ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    string(REGEX REPLACE "[.][^./]*$" ".o" object "${object}")
    string(REPLACE "../" "__/" object "${object}")
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${name}_mips.dir/${object})
    get_filename_component(objectFolder ${object} DIRECTORY)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objectFolder}
      COMMAND ${TapPlatform_MIPS_CXX} -std=c++${standard} -O2 -fPIC ${TAP_MIPS_ARCH}
        ${TAP_BASE_COMPILE_FLAGS} -fno-gnu-unique
        "$<$<BOOL:${includes}>:-I$<JOIN:${includes},;-I>>"
        "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
        -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source} DEPFILE ${object}.d
      COMMENT "Building the receiver's object ${object}"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(tap ${folder}/${name}.tap)
  add_custom_command(OUTPUT ${tap}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${TapPlatform_MIPS_CXX} -shared -nostdlib -fPIC ${TAP_MIPS_ARCH} -Wl,-T,${script}
      ${TAP_BASE_LINK_OPTIONS} -Wl,--no-undefined -o ${tap}.unchecked ${objects}
      ${runtime}/mips/libtap.so ${runtime}/mips/stubs/libdl.so.0 ${runtime}/mips/stubs/libc.so.0
    COMMAND sh ${check} ${tap}.unchecked ${runtime}/mips/libtap.so
    COMMAND ${CMAKE_COMMAND} -E rename ${tap}.unchecked ${tap}
    DEPENDS ${objects} ${script} ${check}
    COMMENT "Linking and checking the receiver's ${tap}"
    VERBATIM)
  add_custom_target(${name}_mips ALL DEPENDS ${tap})
  set_target_properties(${name}_mips PROPERTIES TAP_FILE ${tap})
endfunction()
