# Writes OUTPUT, the version and the commit that tapemu --version tells, at every build: the
# commit changes without a new configure. Outside a git checkout the commit is "unknown"; with
# changes to tracked files it is marked "-modified". The file is only written when it changes.
execute_process(COMMAND git -C ${SOURCE} rev-parse --short=12 HEAD
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR commit STREQUAL "")
  set(commit unknown)
else()
  execute_process(COMMAND git -C ${SOURCE} status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes ERROR_QUIET)
  if(NOT changes STREQUAL "")
    string(APPEND commit "-modified")
  endif()
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT
  "#define TAPEMU_VERSION \"${VERSION}\"\n#define TAPEMU_COMMIT \"${commit}\"\n")
