# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Every option of the build, in one place; doc/reference.md has the same table.
option(CIRCLE_AREA_STATIC "Link the Release program statically" ON)
option(CIRCLE_AREA_HARDEN "Harden the program: PIE, full RELRO, stack protector, fortified calls"
       ON)
option(CIRCLE_AREA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(CIRCLE_AREA_LTO "Optimise the program's own code as a whole at link time (LTO)" OFF)
option(CIRCLE_AREA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# A distribution whose own copyright file carries the licences turns the copies off.
option(CIRCLE_AREA_INSTALL_LICENSE "Install LICENSE, and a static program's notices" ON)
option(CIRCLE_AREA_SLOW_TESTS "Add the test that answers after more than a minute (label slow)"
       OFF)
# CI builds the same suite in a dozen trees: a compiler cache lets them share it. The program
# itself never goes through it, so that every tree shows how its own program is made.
set(CIRCLE_AREA_SUITE_LAUNCHER "$ENV{CIRCLE_AREA_SUITE_LAUNCHER}"
    CACHE STRING "Compiler launcher, such as ccache, for the suite alone (default: the variable)")
set(CIRCLE_AREA_TEST_BUILD "" CACHE PATH "Build tree of the program to test, if not this one")
set(CIRCLE_AREA_TEST_INSTALLED "" CACHE FILEPATH
    "Installed program to test, such as /usr/bin/circle-area, if not this tree's")
# A release that links parts under the LGPL carries their sources, or the releaser's written
# offer of those it cannot carry: this file's text, which every program's notices then hold.
set(CIRCLE_AREA_SOURCE_OFFER "" CACHE FILEPATH
    "The releaser's written offer of the LGPL parts' sources, for the notices (default: none)")
