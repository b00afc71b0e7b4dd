// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
#include "program_under_test.hpp"

namespace underTest {

const char* const PROGRAM = CIRCLE_AREA_PROGRAM;
const char* const LAUNCHER = CIRCLE_AREA_LAUNCHER;
const char* const LAUNCHER_CPU = CIRCLE_AREA_LAUNCHER_CPU;

} // namespace underTest
