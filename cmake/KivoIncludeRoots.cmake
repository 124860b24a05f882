# Include roots: code includes our headers as "<folder>/<file>.h", and a target may only see the folders of what it
# links. Each source folder gets a root of its own in the build tree, <build>/include/<name>, holding one symbolic
# link <folder> to the source folder; a library exports that root alone, never the repository root. An include
# from a folder the target does not link then fails to compile. scripts/check-layers.sh remains the finer check
# (widget-free and GUI code share a folder, and so a root).

# kivo_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> [FOLDER <folder>]): the folder defaults to the one of the
# calling CMakeLists.txt, relative to the repository root ("helpers", "tools/devcloud", "tests/support").
function(kivo_include_root target scope)
  cmake_parse_arguments(R "" "FOLDER" "" ${ARGN})
  if(R_FOLDER)
    set(folder ${R_FOLDER})
  else()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  string(REPLACE "/" "_" name ${folder})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  set(link ${root}/${folder})
  # Made once per configure run; a stale link (the tree or the sources moved) is replaced.
  get_property(done GLOBAL PROPERTY KIVO_INCLUDE_ROOT_${name})
  if(NOT done)
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(REMOVE ${link})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    set_property(GLOBAL PROPERTY KIVO_INCLUDE_ROOT_${name} TRUE)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
