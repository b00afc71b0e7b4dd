# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# The suite against an installed program (CIRCLE_AREA_TEST_INSTALLED, such as
# /usr/bin/circle-area), as a distribution's installed-package tests run it: this machine runs it
# itself, with no launcher. How it was built is its packager's, not this tree's to say, so each
# hardening property's test skips, saying so; everything else it does is tested as it is.
if(CIRCLE_AREA_TEST_BUILD)
  message(FATAL_ERROR "circle-area: CIRCLE_AREA_TEST_INSTALLED and CIRCLE_AREA_TEST_BUILD each "
                      "name the program to test: give one")
endif()
if(NOT CIRCLE_AREA_RUNS_HERE)
  message(FATAL_ERROR "circle-area: an installed program is tested by a suite built for this "
                      "machine, not by a cross build's")
endif()
if(NOT IS_ABSOLUTE "${CIRCLE_AREA_TEST_INSTALLED}" OR IS_DIRECTORY "${CIRCLE_AREA_TEST_INSTALLED}"
   OR NOT EXISTS "${CIRCLE_AREA_TEST_INSTALLED}")
  message(FATAL_ERROR "circle-area: CIRCLE_AREA_TEST_INSTALLED is '${CIRCLE_AREA_TEST_INSTALLED}', "
                      "not the absolute path of an installed program")
endif()
file(REAL_PATH "${CIRCLE_AREA_TEST_INSTALLED}" CIRCLE_AREA_PROGRAM)
set(CIRCLE_AREA_LAUNCHER "")
set(CIRCLE_AREA_LAUNCHER_CPU "")
foreach(property IN LISTS CIRCLE_AREA_PROPERTIES)
  set(CIRCLE_AREA_${property}_WITHOUT
      "an installed program: how it was built is its packager's, not this tree's to say")
endforeach()
