# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Run after GoogleTest's discovery has written the tests file TESTS_FILE: gives the tests whose
# names match one of the patterns LONGEST (a list) a high cost, so that a parallel ctest starts
# them first and, on few cores, none of them is left running alone at the end. A pattern that
# matches no test is a test renamed or gone, and fails rather than saving nothing unseen.
# Read whole, not by file(STRINGS), which ends a line at any byte outside ASCII: a build tree
# under /home/josé would lose every test from its line.
file(READ "${TESTS_FILE}" tests)
string(REGEX MATCHALL "(^|\n)add_test\\(\\[=\\[[^]\n]*\\]=\\]" lines "${tests}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n?add_test\\(\\[=\\[([^]]*)\\]=\\]$" "\\1" name "${line}")
  list(APPEND names "${name}")
endforeach()
set(costs "")
foreach(pattern IN LISTS LONGEST)
  set(matched "${names}")
  list(FILTER matched INCLUDE REGEX "${pattern}")
  if(NOT matched)
    message(FATAL_ERROR "circle-area: no test matches ${pattern}: see LONGEST in tests/CMakeLists.txt")
  endif()
  foreach(name IN LISTS matched)
    string(APPEND costs "set_tests_properties([=[${name}]=] PROPERTIES COST 1000)\n")
  endforeach()
endforeach()
file(APPEND "${TESTS_FILE}" "${costs}")
