# Helpers that keep every library, test, fuzz target and benchmark built the same way.

set(ZK_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
if(ZK_WERROR)
  list(APPEND ZK_WARNINGS -Werror)
endif()
if(ZK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZK_LIBFUZZER)
  # Every library is instrumented for coverage, so the fuzzer is guided through the parsers
  # themselves and not only through the harness; the targets link libFuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Which layers each layer may use; a library naming its own layer or one above it fails at
# configure time. base/ (0), proto/ (1), net/ and media/ (2), client/ (3), host/ (4), gui/ (5) and
# the program in app/ (6).
set(ZK_LAYER_zk_base 0)
set(ZK_LAYER_zk_proto 1)
set(ZK_LAYER_zk_net 2)
set(ZK_LAYER_zk_media 2)
set(ZK_LAYER_zk_client 3)
set(ZK_LAYER_zorvik_host 4)
set(ZK_LAYER_zorvik_gui 5)
set(ZK_LAYER_zorvik 6)

function(zk_check_layers name)
  if(NOT DEFINED ZK_LAYER_${name})
    return()
  endif()
  foreach(dep IN LISTS ARGN)
    if(DEFINED ZK_LAYER_${dep})
      if(NOT ZK_LAYER_${dep} LESS ZK_LAYER_${name})
        message(FATAL_ERROR "${name} may not depend on ${dep}: dependencies point down the layers")
      endif()
    endif()
  endforeach()
endfunction()

# zk_add_library(NAME n SOURCES ... DEPS ... [PRIVATE_DEPS ...])
function(zk_add_library)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  zk_check_layers(${A_NAME} ${A_DEPS} ${A_PRIVATE_DEPS})
  add_library(${A_NAME} STATIC ${A_SOURCES})
  target_include_directories(${A_NAME} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_compile_options(${A_NAME} PRIVATE ${ZK_WARNINGS})
  target_link_libraries(${A_NAME} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# zk_add_tests(NAME n SOURCES ... DEPS ...): one GoogleTest executable per library folder.
function(zk_add_tests)
  if(NOT ZK_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${ZK_WARNINGS})
  target_compile_definitions(${A_NAME} PRIVATE
    ZK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main)
  # Tests run their capture and sound threads at normal priority: run as root, several test
  # processes' real-time threads would starve everything else on a small machine.
  gtest_discover_tests(${A_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "ZORVIK_PRIORITY=normal")
endfunction()

# zk_add_fuzz(NAME n SOURCES ... DEPS ...): a libFuzzer target; in ordinary builds it is linked
# with a driver that replays fuzz/corpus/<name without "fuzz_"> as a ctest case.
function(zk_add_fuzz)
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${ZK_WARNINGS})
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS})
  string(REGEX REPLACE "^fuzz_" "" corpus ${A_NAME})
  if(ZK_LIBFUZZER)
    target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${A_NAME} PRIVATE zk_fuzz_replay)
    if(ZK_TESTS)
      add_test(NAME ${A_NAME}.corpus
               COMMAND ${A_NAME} ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus})
      set_tests_properties(${A_NAME}.corpus PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()

# zk_add_bench(NAME n SOURCES ... DEPS ...): a Google Benchmark executable run by `make bench`.
function(zk_add_bench)
  if(NOT ZK_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE ${ZK_WARNINGS})
  target_compile_definitions(${A_NAME} PRIVATE ZK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${A_NAME} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY ZK_BENCHMARKS ${A_NAME})
endfunction()
