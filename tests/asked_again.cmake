# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
#
# A suite that tests another tree's program (CIRCLE_AREA_TEST_BUILD) runs only where that is
# asked for again when it runs, in its environment, as each cross test preset does. A value left
# in a cache would otherwise let `ctest --test-dir build` pass on a program the user never meant.
# TREE: the tree whose program the suite was configured to test, resolved.
if("$ENV{CIRCLE_AREA_TEST_BUILD}" STREQUAL "")
  message(FATAL_ERROR
          "circle-area: this suite tests the program of another tree, ${TREE} "
          "(CIRCLE_AREA_TEST_BUILD in its cache), and nothing asked for that now: run it through "
          "its test preset, or with CIRCLE_AREA_TEST_BUILD=${TREE} in the environment, or "
          "configure again with -UCIRCLE_AREA_TEST_BUILD to test this tree's own program")
endif()
file(REAL_PATH "$ENV{CIRCLE_AREA_TEST_BUILD}" asked)
if(NOT asked STREQUAL TREE)
  message(FATAL_ERROR "circle-area: this suite tests the program of ${TREE}, but "
                      "CIRCLE_AREA_TEST_BUILD in the environment asks for ${asked}")
endif()
