# Writes the environment's SOURCE_DATE_EPOCH to FILE, touching the file only when the value
# changes, so that whatever depends on it is built again exactly then.
set(value "$ENV{SOURCE_DATE_EPOCH}")
set(old "")
if(EXISTS ${FILE})
  file(READ ${FILE} old)
endif()
if(NOT EXISTS ${FILE} OR NOT old STREQUAL value)
  file(WRITE ${FILE} "${value}")
endif()
