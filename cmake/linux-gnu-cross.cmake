# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# What every cross build for Linux with Debian's cross compilers shares. Each target's toolchain
# file (cmake/<triplet>.cmake) names its processor, its GNU triplet and its qemu, then includes
# this. The programs it builds run here through user-mode qemu (qemu-user-static): CMake's
# configure-time checks that run a program use it, and so do the tests (CIRCLE_AREA_TEST_BUILD).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${CIRCLE_AREA_TRIPLET}-g++)

find_program(CIRCLE_AREA_QEMU_${CIRCLE_AREA_QEMU} NAMES qemu-${CIRCLE_AREA_QEMU}-static
                                                        qemu-${CIRCLE_AREA_QEMU})
if(NOT CIRCLE_AREA_QEMU_${CIRCLE_AREA_QEMU})
  message(FATAL_ERROR "circle-area: no qemu-${CIRCLE_AREA_QEMU} to run ${CMAKE_SYSTEM_PROCESSOR} "
                      "programs: apt-get install qemu-user-static")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CIRCLE_AREA_QEMU_${CIRCLE_AREA_QEMU}}")
# A target's toolchain file may choose the CPU qemu emulates (CIRCLE_AREA_QEMU_CPU).
if(CIRCLE_AREA_QEMU_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${CIRCLE_AREA_QEMU_CPU})
endif()

# Libraries and headers of the target only; programs (binutils, qemu) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${CIRCLE_AREA_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
