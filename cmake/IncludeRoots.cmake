# Each library's include root holds its own headers only, so that a target can
# include only what it links: varnex_include_root(<target> BASE <folder>
# [FOLDERS <folder>...] [HEADERS <header>...] [EXCLUDE <header>...]) links each
# header of the FOLDERS (not their subfolders) and each of the HEADERS, all
# relative to BASE, into a folder of the build tree under the same relative
# path, and makes that folder the target's public include folder. A header
# that is added or removed is picked up when the build runs again.
function(varnex_include_root target)
  cmake_parse_arguments(ROOT "" "BASE" "FOLDERS;HEADERS;EXCLUDE" ${ARGN})
  set(base ${PROJECT_SOURCE_DIR}/${ROOT_BASE})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  set(headers ${ROOT_HEADERS})
  foreach(folder IN LISTS ROOT_FOLDERS)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${base} ${base}/${folder}/*.h)
    list(APPEND headers ${found})
  endforeach()
  if(ROOT_EXCLUDE)
    list(REMOVE_ITEM headers ${ROOT_EXCLUDE})
  endif()
  foreach(header IN LISTS headers)
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${base}/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
