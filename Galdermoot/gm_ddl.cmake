# gm_ddl(<target> <file.ddl>...)
# Compiles each declaration file (tools/ddl/ddlgen.py) into <stem>DDL.h and <stem>DDL.cpp under the
# build tree's gen/ folder, at the path of the .ddl relative to the repository, and adds the
# sources and that include root to the target. A .ddl is named relative to the calling folder.
function(gm_ddl target)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(root ${CMAKE_BINARY_DIR}/gen)
  set(generator ${PROJECT_SOURCE_DIR}/tools/ddl/ddlgen.py)
  foreach(ddl ${ARGN})
    get_filename_component(path ${ddl} ABSOLUTE)
    get_filename_component(stem ${path} NAME_WE)
    get_filename_component(dir ${path} DIRECTORY)
    file(RELATIVE_PATH prefix ${PROJECT_SOURCE_DIR} ${dir})
    set(out ${root}/${prefix})
    add_custom_command(OUTPUT ${out}/${stem}DDL.h ${out}/${stem}DDL.cpp
      COMMAND Python3::Interpreter ${generator} ${path} ${out} ${prefix}
      DEPENDS ${path} ${generator}
      COMMENT "Compiling the declarations ${prefix}/${stem}.ddl")
    target_sources(${target} PRIVATE ${out}/${stem}DDL.h ${out}/${stem}DDL.cpp)
    # Generated code is built on its own: it does not join the unity batches of hand-written code.
    set_source_files_properties(${out}/${stem}DDL.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
