# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Run after GoogleTest's discovery has written the tests file TESTS_FILE: takes out the skip
# pattern it gives every test, so that a skip is the test binary's exit status alone. A test's
# output quotes the program's, and a pattern over it lets the program turn a failure into a
# skip by writing "[  SKIPPED ]". A file without the pattern is a discovery this was not made
# for, and fails rather than leaving the pattern in place.
file(READ "${TESTS_FILE}" tests)
set(pattern "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
string(FIND "${tests}" "${pattern}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "circle-area: no ${pattern} in ${TESTS_FILE}: GoogleTest's discovery "
                      "has changed; see tests/skip_by_status.cmake")
endif()
string(REPLACE "${pattern}" "" tests "${tests}")
file(WRITE "${TESTS_FILE}" "${tests}")
