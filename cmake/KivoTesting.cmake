# kivo_add_test(NAME SOURCES src... LIBS lib... [LABELS l...] [GUI] [TIMEOUT s])
# One test program per unit. GUI tests get the label "gui" and run under Xvfb with a window manager. The label "tsan"
# puts a threaded test program into the ThreadSanitizer pass (build-tsan/), once it runs clean under it; keep those
# cheap.
function(kivo_add_test name)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main kivo_warnings)
  # Its own folder's headers ("tests/<unit>/...") besides the roots of what it links.
  kivo_include_root(${name} PRIVATE)
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  # A hang fails fast: the GUI tests' limits together stay well inside the CI run's 90 minutes.
  if(NOT T_TIMEOUT AND T_GUI)
    set(T_TIMEOUT 180)
  elseif(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}")
endfunction()

# kivo_add_fuzzer(NAME SOURCES src... LIBS lib... [OPTIONS -flag=value...]): libFuzzer target, built only with
# KIVO_WITH_FUZZERS. OPTIONS are passed to every run of it (third column of kivo_fuzzers.txt).
function(kivo_add_fuzzer name)
  if(NOT KIVO_WITH_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;OPTIONS" ${ARGN})
  string(JOIN " " options ${F_OPTIONS})
  set_property(GLOBAL PROPERTY KIVO_FUZZER_OPTIONS_${name} "${options}")
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS} kivo_warnings)
  kivo_include_root(${name} PRIVATE)
  set_property(GLOBAL APPEND PROPERTY KIVO_FUZZERS ${name})
endfunction()
