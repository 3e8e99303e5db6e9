# The sanitizers' settings every test runs with: leaks inside the graphics driver, its compiler and
# the EGL loader are theirs, not ours; a frame's locals live on a heap of their own after it returns,
# so a late write through a pointer to one (an answer arriving after its caller left) is caught
# every time instead of now and then.
set(ZV_SANITIZER_ENV
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp;ASAN_OPTIONS=detect_stack_use_after_return=1")

# The long test programs run through this: a run the leak checker itself ended in a crash at the
# program's exit runs once more; failures and leaks count as they are.
set(ZV_TEST_RUNNER bash ${PROJECT_SOURCE_DIR}/tests/support/rerun_on_checker_crash.sh)

# zv_module(<name> [DEPS <targets>...] [SOURCES <files>...])
# A static library of every .cpp in the calling folder (or the SOURCES given). Modules name the
# modules they use in DEPS so that the dependency graph stays visible in the CMake files.
function(zv_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  if(ARG_SOURCES)
    set(srcs ${ARG_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(NOT srcs)
    # A module whose sources have not been written yet still links.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZV_MODULES ${name})
endfunction()

# zv_write_module_graph(<file>)
# Writes one line "<module>: <modules it links>" per module, for the test that the modules form no
# cycle. Called once, after every module has been added.
function(zv_write_module_graph file)
  get_property(modules GLOBAL PROPERTY ZV_MODULES)
  set(text "")
  foreach(module ${modules})
    get_target_property(links ${module} LINK_LIBRARIES)
    set(deps "")
    if(links)
      foreach(link ${links})
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
        if(link IN_LIST modules)
          list(APPEND deps ${link})
        endif()
      endforeach()
    endif()
    list(JOIN deps " " deps)
    string(APPEND text "${module}: ${deps}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# Test code is compiled at -O0 and, in the sanitizer tree, without UBSan's null, alignment and vptr
# checks: together they were most of its compile time. The code under test keeps its tree's
# optimisation and every check, and AddressSanitizer still traps a null dereference in a test.
set(ZV_TEST_CODE_OPTIONS -O0 $<$<BOOL:${ZV_SANITIZE}>:-fno-sanitize=null,alignment,vptr>)

# The headers that most test files include (GoogleTest's and the standard library's) are parsed
# once, into a precompiled header that every test program and fuzz replay reuses, instead of once
# per unity batch (about a tenth of a test batch's compile). The host target has exactly the test
# code's flags, as a precompiled header holds only for the flags it was made with. -DZV_PCH=OFF
# parses them in every batch again.
option(ZV_PCH "Precompile the headers common to the test programs" ON)
set(ZV_TEST_PCH_HEADERS <gtest/gtest.h> <string> <vector> <memory> <cmath> <cstring> <algorithm>
  <filesystem> <thread> <fstream> <functional> <cstdlib> <cstdio> <atomic> <chrono> <cstdint> <sstream>
  <iterator> <set> <map> <limits> <utility> <random> <mutex> <condition_variable> <array> <future>)

# zv_test_code(<target> [<header>...])
# The target is test code (a test program, a fuzz replay): compiled as above, with ZV_SOURCE_DIR
# naming the repository, and with the test programs' precompiled header; a target that names
# headers of its own (those that most of its files include) precompiles them with the common ones,
# for itself alone.
function(zv_test_code target)
  target_compile_definitions(${target} PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE ${ZV_TEST_CODE_OPTIONS})
  if(NOT ZV_PCH)
    return()
  endif()
  if(NOT TARGET zv_test_pch)
    add_library(zv_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    target_link_libraries(zv_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_compile_definitions(zv_test_pch PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_compile_options(zv_test_pch PRIVATE ${ZV_TEST_CODE_OPTIONS})
    target_precompile_headers(zv_test_pch PRIVATE ${ZV_TEST_PCH_HEADERS})
  endif()
  # GoogleTest's definitions, which its header reads, also where the target does not link it (the
  # fuzz replays).
  target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_DEFINITIONS>)
  target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
  if(ARGN)
    target_precompile_headers(${target} PRIVATE ${ZV_TEST_PCH_HEADERS} ${ARGN})
  else()
    target_precompile_headers(${target} REUSE_FROM zv_test_pch)
  endif()
endfunction()

# zv_test(<module> [LIBS <extra>...] [SUBDIRS <folder>...] [SHARDS <n>] [PRECOMPILE <header>...])
# One GoogleTest executable test_<module> of every .cpp under tests/<module path> (and under the
# SUBDIRS given, for a module whose sources span several folders), one CTest test labelled with
# the module. The module path is the source folder of the module's target. With SHARDS, the
# program's cases are split between n CTest tests <module>_shard0 .. <module>_shard<n-1>, each a
# process of its own with a documents folder of its own, which CTest runs side by side. The
# names of the module's CTest tests are left in <module>_TESTS for further properties.
function(zv_test module)
  cmake_parse_arguments(ARG "" "SHARDS" "LIBS;SUBDIRS;PRECOMPILE" ${ARGN})
  get_target_property(srcdir ${module} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${srcdir})
  set(globs ${PROJECT_SOURCE_DIR}/tests/${rel}/*.cpp)
  foreach(sub ${ARG_SUBDIRS})
    list(APPEND globs ${PROJECT_SOURCE_DIR}/tests/${rel}/${sub}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${module} ${srcs})
  target_link_libraries(test_${module} PRIVATE ${module} ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  zv_test_code(test_${module} ${ARG_PRECOMPILE})
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${module} COMMAND test_${module} --gtest_brief=1)
    set_tests_properties(${module} PROPERTIES LABELS ${module}
      ENVIRONMENT "ZORVAN_DOCUMENTS=${CMAKE_BINARY_DIR}/test-documents;${ZV_SANITIZER_ENV}")
    set(${module}_TESTS ${module} PARENT_SCOPE)
    return()
  endif()
  set(tests "")
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(name ${module}_shard${shard})
    add_test(NAME ${name} COMMAND ${ZV_TEST_RUNNER} $<TARGET_FILE:test_${module}> --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS ${module}
      ENVIRONMENT "ZORVAN_DOCUMENTS=${CMAKE_BINARY_DIR}/test-documents-${name};${ZV_SANITIZER_ENV};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
    list(APPEND tests ${name})
  endforeach()
  set(${module}_TESTS ${tests} PARENT_SCOPE)
endfunction()

# zv_benches(LIBS <targets>... [ONLY <stems>...])
# Every bench/*.cpp (or only those named) becomes its own benchmark program bench_<stem>, built on
# request only: the target "benches" builds them all.
function(zv_benches)
  cmake_parse_arguments(ARG "" "" "LIBS;ONLY" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  add_custom_target(benches)
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    if(ARG_ONLY AND NOT stem IN_LIST ARG_ONLY)
      continue()
    endif()
    add_executable(bench_${stem} EXCLUDE_FROM_ALL ${src})
    target_link_libraries(bench_${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
    add_dependencies(benches bench_${stem})
  endforeach()
endfunction()

# zv_uses_data_pak(<target>)
# The target reads the packed sample data (build/data/data.pak) when it runs: it gets the pack's path
# as ZV_DATA_PAK, and its link waits for the pack, while its sources compile without waiting for the
# tools that write the pack.
function(zv_uses_data_pak target)
  target_compile_definitions(${target} PRIVATE ZV_DATA_PAK="${CMAKE_BINARY_DIR}/data/data.pak")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${CMAKE_BINARY_DIR}/data/data.pak)
endfunction()

# zv_test_needs(<test program> <macro> <file>)
# The test program uses <file> (a program it starts, a file it reads) through the path that <macro>
# names: the file is made before the program links, while the program's sources compile without
# waiting for it (a dependency between the targets would hold every compile of the test program back
# until, say, the game is linked). In the thread checker's tree, whose game suite holds only the
# files that ZV_TSAN_GAME_TEST_FILES names, the game's test program needs only what those files, or
# the test headers they include, name.
function(zv_test_needs program macro file)
  if(program STREQUAL "test_game_program" AND ZV_TSAN AND ZV_TSAN_GAME_TEST_FILES)
    get_property(text GLOBAL PROPERTY ZV_TSAN_GAME_TEST_TEXT)
    if(NOT text)
      # The files and, transitively, the repository's test headers they include.
      set(pending ${ZV_TSAN_GAME_TEST_FILES})
      set(seen "")
      set(text " ")
      while(pending)
        list(POP_FRONT pending file_read)
        if(file_read IN_LIST seen OR NOT EXISTS ${PROJECT_SOURCE_DIR}/${file_read})
          continue()
        endif()
        list(APPEND seen ${file_read})
        file(READ ${PROJECT_SOURCE_DIR}/${file_read} content)
        string(APPEND text "${content}")
        string(REGEX MATCHALL "#include \"tests/[^\"]+\"" includes "${content}")
        foreach(include ${includes})
          string(REGEX REPLACE "#include \"(.*)\"" "\\1" include "${include}")
          list(APPEND pending ${include})
        endforeach()
      endwhile()
      set_property(GLOBAL PROPERTY ZV_TSAN_GAME_TEST_TEXT "${text}")
    endif()
    string(FIND "${text}" "${macro}" at)
    if(at EQUAL -1)
      return()
    endif()
  endif()
  set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${file})
endfunction()
