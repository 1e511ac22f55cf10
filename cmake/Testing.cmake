# Tests: one GoogleTest executable per folder, built from its *_test.cpp files. Under a cross
# build CMAKE_CROSSCOMPILING_EMULATOR (the wine runner) runs them.
#
# Threaded tests: a test whose suite or test name holds "Thread" or "Concurr" runs code on more
# than one thread (or process) at once. With QVX_THREADED_TESTS_ONLY (the tsan preset) each
# folder whose tests include such a test registers only those (a gtest filter, ctest label
# "threads"), and the target threaded_tests builds just those executables.
find_package(GTest REQUIRED)

option(QVX_THREADED_TESTS_ONLY "Register only the threaded tests (for the ThreadSanitizer build)" OFF)
set(QVX_THREADED_TEST_FILTER "*Thread*:*Concurr*")
if(QVX_THREADED_TESTS_ONLY AND NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()

function(qvx_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  # Every test binary keeps its registry keys in a private store.
  add_executable(${name}_tests ${sources}
                 ${PROJECT_SOURCE_DIR}/platform/testing/PrivateRegistryStore.cpp)
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gtest_main qvx_warnings)
  set(filter)
  if(QVX_THREADED_TESTS_ONLY)
    set(threaded FALSE)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} hits REGEX "^TEST(_F|_P)?\\([^)]*(Thread|Concurr)")
      if(hits)
        set(threaded TRUE)
      endif()
    endforeach()
    if(NOT threaded)
      return()
    endif()
    add_dependencies(threaded_tests ${name}_tests)
    set(filter --gtest_filter=${QVX_THREADED_TEST_FILTER})
  endif()
  add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1 ${filter}
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QVX_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}")
  if(QVX_THREADED_TESTS_ONLY)
    set_tests_properties(${name} PROPERTIES LABELS threads)
  endif()
endfunction()
