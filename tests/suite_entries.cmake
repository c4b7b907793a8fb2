# Writes a ctest entry for each suite of the test binary's cases that TEST_FILTER keeps: the suite's
# cases run in one process. Run after each link of the binary (cmake -P), as GoogleTest's discovery is.
#   TEST_EXECUTABLE  the test binary
#   TEST_FILTER      the part of a --gtest_filter after the suite's own pattern, e.g. "-Slow.*"
#   OUTPUT           the file ctest includes
#   TIMEOUT          each entry's bound
#   ENVIRONMENT      each entry's ENVIRONMENT property
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests "--gtest_filter=*${TEST_FILTER}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} could not list its tests: ${status}\n${listing}")
endif()

# The listing names a suite on a line of its own ("Suite." or "Prefix/Suite.  # TypeParam = ...") and
# then its cases, indented.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

# A suite's COST is its number of cases, so that without a record of earlier runs the larger suites
# start first.
set(text "")
foreach(suite IN LISTS suites)
  string(APPEND text "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*${TEST_FILTER}]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES TIMEOUT ${TIMEOUT} COST ${count_${suite}} "
    "ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
