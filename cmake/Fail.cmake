# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# circle_area_fail(TEXT...): ends a script (cmake -P) that refuses or fails, with TEXT, the
# reason, as the first line it writes on standard error, and a non-zero status. Where CMake
# has cmake_language(EXIT) (3.29 and later) nothing follows it; before that, CMake's own error
# follows, pointing back to it.
function(circle_area_fail)
  string(CONCAT text ${ARGN})
  message(NOTICE "${text}")
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    cmake_language(EXIT 1)
  endif()
  message(FATAL_ERROR "circle-area: stopped, for the reason above")
endfunction()
