# Fuzz targets: every *_fuzz.cpp of a folder defines LLVMFuzzerTestOneInput and has a seed corpus
# in fuzz/<name>/ beside it.
#
# QVX_FUZZ_ENGINE=libfuzzer (the `fuzz` preset, clang): each target links libFuzzer and its test
# fuzzes for QVX_FUZZ_SECONDS, starting from the seeds; new inputs go to the build folder.
# Otherwise (native g++ builds, the sanitizer build among them): each target links a replay main
# and its test runs the target once on every seed.
set(QVX_FUZZ_ENGINE "" CACHE STRING "libfuzzer to link fuzz targets with libFuzzer (clang only)")
set(QVX_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test of the libfuzzer engine runs")

if(NOT TARGET fuzzers)
  add_custom_target(fuzzers)
endif()

function(qvx_fuzzers folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${stem})
    set(target ${folder}_${name}_fuzz)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} qvx_warnings)
    add_dependencies(fuzzers ${target})
    if(QVX_FUZZ_ENGINE STREQUAL "libfuzzer")
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      set(corpus ${CMAKE_CURRENT_BINARY_DIR}/fuzz/${name})
      file(MAKE_DIRECTORY ${corpus})
      add_test(NAME fuzz_${folder}_${name}
               COMMAND ${target} ${corpus} ${seeds} -max_total_time=${QVX_FUZZ_SECONDS}
                       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
    else()
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/testing/FuzzReplayMain.cpp)
      add_test(NAME fuzz_seeds_${folder}_${name} COMMAND ${target} ${seeds})
    endif()
  endforeach()
endfunction()
