# orvex_test_suite(<name> SOURCES ... LIBS ... [SHARDS <n>] [LOCK <resource>]
#                  [UNITY_SKIP <file>...]):
# one GoogleTest program that ctest runs whole, or split into <n> shards run
# side by side, each shard one process (a sanitized program takes a second or
# more to start, so one process per test would cost more than the tests).
# Shards holding the same LOCK never run at the same time. Each test has a time
# limit of its own (tests/support/test_main.cpp); the whole shard has ctest's.
# Each shard leaves its results in test-results/ for the test command's count,
# which checks them against test-programs.txt (a line "<name> <shards>
# <path>" for each program). Its sources compile in batches (orvex_unity,
# skipping UNITY_SKIP). Tests find the tree and the build through two macros.
function(orvex_test_suite name)
  cmake_parse_arguments(ARG "" "LOCK;SHARDS" "SOURCES;LIBS;UNITY_SKIP" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ox_test_support ox_test_main GTest::gtest GTest::gmock Threads::Threads)
  # The tests' own code is not worth optimising: -O0 compiles it a sixth faster.
  target_compile_options(${name} PRIVATE -O0)
  orvex_unity(${name} SKIP ${ARG_UNITY_SKIP})
  target_compile_definitions(${name} PRIVATE
    ORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    ORVEX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test_name ${name})
    set(environment "GTEST_OUTPUT=xml:${PROJECT_BINARY_DIR}/test-results/${name}.${shard}.xml")
    if(ARG_SHARDS GREATER 1)
      set(test_name ${name}.${shard})
      list(APPEND environment GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${shard})
    endif()
    add_test(NAME ${test_name} COMMAND ${name})
    orvex_test_limit(${test_name})
    set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${environment}")
    if(ARG_LOCK)
      set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK ${ARG_LOCK})
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ORVEX_TEST_PROGRAMS "${name} ${ARG_SHARDS} $<TARGET_FILE:${name}>")
endfunction()

# Written once every folder has added its test programs.
function(orvex_write_test_programs)
  get_property(programs GLOBAL PROPERTY ORVEX_TEST_PROGRAMS)
  list(JOIN programs "\n" content)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/test-programs.txt CONTENT "${content}\n")
endfunction()
cmake_language(DEFER CALL orvex_write_test_programs)

# orvex_test_limit(<test>...): ctest's time limit for whole entries, far below
# CI's. Within it the keeper (tests/support/keeper.h) gives each test, tiny
# benchmark run or corpus replay a limit of its own and ends what it started.
function(orvex_test_limit)
  set_tests_properties(${ARGN} PROPERTIES TIMEOUT 900)
endfunction()

# orvex_library(<name> DEPS ...): a static library of every source in the current
# folder (an interface library while the folder has none yet).
function(orvex_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# orvex_unity(<target> [SKIP <file>...]): compiles the target's sources in
# batches of 16 a translation unit (a unity build), so that the heavy headers
# (Boost, the generated schemas) are parsed once a batch instead of once a
# file. A file whose file-local names (in an anonymous namespace, static, or a
# macro) clash with another file's of the same target is compiled on its own.
function(orvex_unity target)
  cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  if(ARG_SKIP)
    set_source_files_properties(${ARG_SKIP} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# orvex_test_sanitizers(): in a sanitized build, the code of the current
# folder and below (tests, stand-in components, benchmarks) is checked by
# AddressSanitizer alone. UndefinedBehaviorSanitizer's checks of every pointer
# use make that code compile about two thirds more slowly and would check the
# tests, not the system: the system's own libraries and programs keep both. Inline and
# template code of the system that a test program instantiates itself may link
# as the test's copy, without the undefined behaviour checks in that program.
macro(orvex_test_sanitizers)
  if(ORVEX_SANITIZE)
    add_compile_options(-fno-sanitize=undefined)
  endif()
endmacro()
