# Tests: one GoogleTest executable per folder, built from its *_test.cpp files. Under a cross
# build CMAKE_CROSSCOMPILING_EMULATOR (the wine runner) runs them.
find_package(GTest REQUIRED)

function(qvx_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main qvx_warnings)
  add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QVX_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()
