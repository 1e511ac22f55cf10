# Helpers that keep the per-folder CMakeLists short.
#
# qvx_layer(<name> DEPENDS <libs...>) builds the static library qvx_<name> from every *.cpp of the
# calling folder that is neither a test (*_test.cpp), a benchmark (*_bench.cpp) nor a fuzz target
# (*_fuzz.cpp). The include root is the source tree, so code includes "foundation/qvErrorHandler.h".
function(qvx_layer name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|bench|fuzz)\\.cpp$")
  add_library(qvx_${name} STATIC ${sources} ${ARG_SOURCES})
  target_include_directories(qvx_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qvx_${name} PUBLIC ${ARG_DEPENDS} PRIVATE qvx_warnings)
endfunction()
