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
  # The engine's core modules call each other (everything logs, the logger uses files and
  # threads), so they form one cycle of static libraries; the linker needs to see it several times.
  set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
endfunction()

# zv_test(<module> [LIBS <extra>...] [SUBDIRS <folder>...])
# One GoogleTest executable test_<module> of every .cpp under tests/<module path> (and under the
# SUBDIRS given, for a module whose sources span several folders), one CTest test labelled with
# the module. The module path is the source folder of the module's target.
function(zv_test module)
  cmake_parse_arguments(ARG "" "" "LIBS;SUBDIRS" ${ARGN})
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
  target_compile_definitions(test_${module} PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${module} COMMAND test_${module} --gtest_brief=1)
  set_tests_properties(${module} PROPERTIES LABELS ${module}
    ENVIRONMENT "ZORVAN_DOCUMENTS=${CMAKE_BINARY_DIR}/test-documents")
endfunction()

# zv_benches(LIBS <targets>...)
# Every bench/*.cpp becomes its own benchmark program bench_<stem>.
function(zv_benches)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/bench/*.cpp)
  foreach(src ${srcs})
    get_filename_component(stem ${src} NAME_WE)
    add_executable(bench_${stem} ${src})
    target_link_libraries(bench_${stem} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  endforeach()
endfunction()
