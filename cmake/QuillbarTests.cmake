# Helpers that register GoogleTest executables with CTest in the run mode they need.
#   quillbar_unit_test(name sources... LIBS libs...)     plain process, no display
#   quillbar_gui_test(name sources... LIBS libs...)      under a private Xvfb display
#   quillbar_netns_test(name sources... LIBS libs...)    as root in a fresh network namespace
set(QB_TOOLS ${CMAKE_SOURCE_DIR}/tools)
# How many times longer than a plain build's a test may run: the sanitizer builds run the same
# tests several times slower, more so on two cores.
set(QB_TIMEOUT_FACTOR 1 CACHE STRING "Factor on every test's time limit")
math(EXPR QB_TIMEOUT_120 "120 * ${QB_TIMEOUT_FACTOR}")
math(EXPR QB_TIMEOUT_300 "300 * ${QB_TIMEOUT_FACTOR}")
# The real game data lies beside the clone, when it is there at all: tests that read it skip
# without it (tests/real_game_data.h).
get_filename_component(QB_SHARED "${CMAKE_SOURCE_DIR}/../shared" ABSOLUTE)

function(_quillbar_test_exe name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  qb_require_files(${T_UNPARSED_ARGUMENTS})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${QB_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    QB_SHARED_DIR="${QB_SHARED}" QB_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QB_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
endfunction()

function(quillbar_unit_test name)
  _quillbar_test_exe(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
endfunction()

function(quillbar_gui_test name)
  _quillbar_test_exe(${name} ${ARGN})
  add_test(NAME ${name} COMMAND ${QB_TOOLS}/with_display.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${QB_TIMEOUT_120})
endfunction()

function(quillbar_netns_test name)
  _quillbar_test_exe(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${QB_TOOLS}/in_netns.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${QB_TIMEOUT_120})
endfunction()

# End-to-end scripts drive the real binary under Xvfb with openbox.
function(quillbar_e2e_test name script)
  cmake_parse_arguments(T "NETNS" "" "" ${ARGN})
  qb_require_files(${script})
  set(cmd ${QB_TOOLS}/with_display.sh --wm python3 ${script})
  if(T_NETNS)
    set(cmd ${QB_TOOLS}/in_netns.sh ${cmd})
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QUILLBAR_BIN=$<TARGET_FILE:quillbar>;QB_SOURCE_DIR=${CMAKE_SOURCE_DIR};QB_BINARY_DIR=${CMAKE_BINARY_DIR};QB_SHARED_DIR=${QB_SHARED};PYTHONDONTWRITEBYTECODE=1"
    SKIP_RETURN_CODE 77 TIMEOUT ${QB_TIMEOUT_300})
endfunction()

# Registers `name` from `source` and the further sources (in the current folder). A listed
# source that is missing stops the configure step (qb_require_files): a renamed file must not
# make its test vanish without a word.
macro(qb_test kind name source)
  cmake_language(CALL quillbar_${kind}_test ${name} ${source} ${ARGN})
endmacro()

# A GUI test that also needs a private network namespace (root): the capture thread with a
# real socket beside the toolkit.
function(quillbar_gui_netns_test name)
  _quillbar_test_exe(${name} ${ARGN})
  add_test(NAME ${name} COMMAND ${QB_TOOLS}/in_netns.sh ${QB_TOOLS}/with_display.sh $<TARGET_FILE:${name}>)
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT ${QB_TIMEOUT_120})
endfunction()
