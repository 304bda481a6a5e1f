# Helpers that keep every module's CMakeLists.txt to a few lines.

set(KX_WARNINGS -Wall -Wextra -Werror)

# True when every dependency of ours (kx_*) is already a target; a module
# whose dependencies are not there yet is skipped with a note.
function(kx_deps_present out what)
  set(ok TRUE)
  foreach(dep IN LISTS ARGN)
    if(dep MATCHES "^kx_" AND NOT TARGET ${dep})
      message(STATUS "${what} skipped: ${dep} is missing")
      set(ok FALSE)
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# kx_module(NAME DEPS dep...): a static library of every *.cpp in the
# current source folder. Headers are included as "common/filetools.h".
function(kx_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  kx_deps_present(ok ${name} ${ARG_DEPS})
  if(NOT sources OR NOT ok)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# kx_test(NAME DEPS dep...): one GoogleTest binary of every *_test.cpp in the
# current folder, registered with CTest test by test.
function(kx_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  kx_deps_present(ok ${name} ${ARG_DEPS})
  if(NOT sources OR NOT ok)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  target_link_libraries(${name} PRIVATE kx_testsupport ${ARG_DEPS}
                        GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 600)
endfunction()

# kx_app(NAME SOURCES src... DEPS dep...): a program in build/bin/.
function(kx_app name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${KX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
