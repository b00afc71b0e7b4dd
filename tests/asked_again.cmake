# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
#
# A suite that tests another tree's program (CIRCLE_AREA_TEST_BUILD), or an installed program
# (CIRCLE_AREA_TEST_INSTALLED), runs only where that is asked for again when it runs, in its
# environment, as each cross test preset and the installed-package test do. A value left
# in a cache would otherwise let `ctest --test-dir build` pass on a program the user never meant.
# TREE: the tree whose program the suite was configured to test, or the installed program, resolved.
# VARIABLE: CIRCLE_AREA_TEST_BUILD, or CIRCLE_AREA_TEST_INSTALLED for an installed program.
if(NOT DEFINED VARIABLE)
  set(VARIABLE CIRCLE_AREA_TEST_BUILD)
endif()
set(what "the program of another tree,")
if(VARIABLE STREQUAL "CIRCLE_AREA_TEST_INSTALLED")
  set(what "the installed program")
endif()
if("$ENV{${VARIABLE}}" STREQUAL "")
  message(FATAL_ERROR
          "circle-area: this suite tests ${what} ${TREE} "
          "(${VARIABLE} in its cache), and nothing asked for that now: run it through "
          "its test preset, or with ${VARIABLE}=${TREE} in the environment, or "
          "configure again with -U${VARIABLE} to test this tree's own program")
endif()
file(REAL_PATH "$ENV{${VARIABLE}}" asked)
if(NOT asked STREQUAL TREE)
  message(FATAL_ERROR "circle-area: this suite tests the program of ${TREE}, but "
                      "${VARIABLE} in the environment asks for ${asked}")
endif()
