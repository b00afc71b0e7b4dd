# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Stands in for the tests where GoogleTest is missing, so that the test command fails.
message(FATAL_ERROR "GoogleTest is not installed, so the tests were not built. Install it "
                    "(Debian, Ubuntu: apt-get install libgtest-dev), then configure and build again.")
