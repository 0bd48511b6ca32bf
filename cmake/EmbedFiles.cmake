# Writes a C++ header that holds files' bytes, for a program that serves them
# from itself: `cmake -DOUTPUT=<header> -DFILES="<path>;..." -P EmbedFiles.cmake`.
# Each file becomes `inline constexpr char k<Name>[]` (its bytes, not ended by
# a zero: its size is `sizeof k<Name>`), the name made of the file's name:
# status.js -> kStatusJs.
string(APPEND text "// Made by EmbedFiles.cmake from the files named below; do not edit.\n#pragma once\n\n")
foreach(path IN LISTS FILES)
  get_filename_component(file "${path}" NAME)
  string(REGEX REPLACE "[^A-Za-z0-9]+" ";" words "${file}")
  set(name "k")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND name "${first}${rest}")
  endforeach()
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND text "// ${file}\ninline constexpr char ${name}[] = {\n    ${bytes}\n};\n\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${text}")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)  # rewritten only when it changed
file(REMOVE "${OUTPUT}.tmp")
