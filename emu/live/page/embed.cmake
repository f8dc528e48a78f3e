# Writes OUTPUT, a C++ source that holds the page's files in PageFiles() (page.h).
# cmake -DSOURCE=emu/live/page -DOUTPUT=page_files.cpp -P embed.cmake
set(out "// Generated from emu/live/page/ by embed.cmake.\n#include \"live/page/page.h\"\n\n")
string(APPEND out "namespace emu {\n\nconst std::vector<PageFile>& PageFiles() {\n")
string(APPEND out "  static const std::vector<PageFile> files = {\n")
foreach(entry "index.html|/|text/html" "page.css|/page.css|text/css"
    "page.js|/page.js|text/javascript" "icon.svg|/icon.svg|image/svg+xml")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  list(GET parts 2 type)
  file(READ "${SOURCE}/${name}" text)
  if(text MATCHES "\\)page\"")
    message(FATAL_ERROR "${name} holds the text )page\" that ends the literal")
  endif()
  string(APPEND out "      {\"${path}\", \"${type}; charset=utf-8\", R\"page(${text})page\"},\n")
endforeach()
string(APPEND out "  };\n  return files;\n}\n\n}  // namespace emu\n")
file(WRITE "${OUTPUT}" "${out}")
