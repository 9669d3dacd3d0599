# Each layer is one static library made of every source file under its
# folders; adding a unit is adding a file.
function(kpload_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cc"
      "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# A static library from the given folders; a layer whose units are not
# written yet still yields a (empty) library so that its users link.
function(kpload_layer name)
  kpload_sources(src ${ARGN})
  if(NOT src)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cc")
    file(WRITE "${stub}" "// no units yet\n")
    set(src "${stub}")
  endif()
  add_library(${name} STATIC ${src})
endfunction()

find_package(GTest REQUIRED)
include(GoogleTest)

# One test executable per test folder: every *.cc in it.
function(kpload_test name dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cc")
  if(NOT found)
    return()
  endif()
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    KPLOAD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KPLOAD_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "KPLOAD_BIN=${PROJECT_BINARY_DIR}/front/misc/kpload/kpload")
endfunction()
