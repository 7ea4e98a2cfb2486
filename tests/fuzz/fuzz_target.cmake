# One fuzz target per folder under tests/fuzz: <name>_fuzz.cpp defines LLVMFuzzerTestOneInput.
# Every build replays the folder's corpus/ and regressions/ through it, so a crash that was
# fixed stays fixed under g++ and the sanitizers; with LUMENSNAP_FUZZ (clang only) the same
# source also becomes the libFuzzer program fuzz_<name>.
option(LUMENSNAP_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

function(lumensnap_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBRARIES" ${ARGN})
  if(LUMENSNAP_FUZZ)
    add_executable(fuzz_${name} ${FUZZ_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${FUZZ_LIBRARIES})
    return()
  endif()
  add_executable(${name}_replay ${FUZZ_SOURCES}
                 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/replay/replay_main.cpp)
  target_link_libraries(${name}_replay PRIVATE ${FUZZ_LIBRARIES})
  add_test(NAME fuzz_replay.${name}
           COMMAND ${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/corpus
                   ${CMAKE_CURRENT_SOURCE_DIR}/regressions)
  set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 120)
endfunction()
