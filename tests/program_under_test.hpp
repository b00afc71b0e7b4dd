// SPDX-FileCopyrightText: 2026 The circle-area authors
// SPDX-License-Identifier: MIT
// The program under test, the launcher that runs it if it was built for another machine (an
// emulator) and the launcher's -cpu, each "" where there is none: fixed when the tests are
// configured. Only program_under_test.cpp is compiled with the tree's definitions of them, so
// that the rest of the suite compiles to the same objects in every tree.
#pragma once

namespace underTest {

extern const char* const PROGRAM;
extern const char* const LAUNCHER;
extern const char* const LAUNCHER_CPU;

} // namespace underTest
