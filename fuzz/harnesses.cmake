# The fuzz harnesses, built two ways from the same sources:
#  - by fuzz/CMakeLists.txt as libFuzzer executables over instrumented copies
#    of the library and the tool (KELDARO_FUZZ=ON, clang);
#  - by the tests as replay drivers over the ordinary build, which run the
#    committed corpus once as a regression test.
set(KELDARO_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(KELDARO_FUZZ_TARGETS las_header pair_file trajectory tool laz)

# The corpus folder each target replays.
set(KELDARO_FUZZ_CORPUS_las_header las)
set(KELDARO_FUZZ_CORPUS_pair_file las)
set(KELDARO_FUZZ_CORPUS_trajectory trajectory)
set(KELDARO_FUZZ_CORPUS_tool las)
set(KELDARO_FUZZ_CORPUS_laz laz)

# keldaro_add_fuzz_harnesses(<prefix> <code library> <link options...>)
# Adds <prefix>_<target> for every target, linked with <code library>, which
# must provide the library and the tool's modules, and with an object library
# <prefix>_main holding the tool's main() renamed to vordix_main().
function(keldaro_add_fuzz_harnesses prefix code)
  add_library(${prefix}_support STATIC
    ${KELDARO_FUZZ_DIR}/fork_runner.cpp
    ${KELDARO_FUZZ_DIR}/fixed_run.cpp)
  target_compile_definitions(${prefix}_support PRIVATE
    KELDARO_FUZZ_DATA="${KELDARO_FUZZ_DIR}/data")
  target_link_libraries(${prefix}_support PUBLIC ${code})
  target_include_directories(${prefix}_support PUBLIC ${KELDARO_FUZZ_DIR})
  foreach(target IN LISTS KELDARO_FUZZ_TARGETS)
    add_executable(${prefix}_${target} ${KELDARO_FUZZ_DIR}/${target}_fuzz.cpp ${ARGN})
    target_link_libraries(${prefix}_${target} PRIVATE ${prefix}_support ${code})
  endforeach()
  target_sources(${prefix}_tool PRIVATE $<TARGET_OBJECTS:${prefix}_main>)
endfunction()
