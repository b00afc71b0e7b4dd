# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# The toolchain file of every cross build for Linux with Debian's cross compilers. The
# architecture is CIRCLE_AREA_ARCH (the cross presets set it from the environment variable of that
# name), one of cmake/arch/*.cmake that names a qemu: that file gives its processor, its GNU
# triplet and its qemu. The programs it builds run here through user-mode qemu: CMake's
# configure-time checks that run a program use it, and so do the tests (CIRCLE_AREA_TEST_BUILD).
if(NOT CIRCLE_AREA_ARCH AND DEFINED ENV{CIRCLE_AREA_ARCH})
  set(CIRCLE_AREA_ARCH "$ENV{CIRCLE_AREA_ARCH}")
endif()
# The checks' own projects (try_compile, try_run) read this file too, with the same architecture.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CIRCLE_AREA_ARCH)
include("${CMAKE_CURRENT_LIST_DIR}/CrossArches.cmake")
circle_area_cross_arches(circle_area_cross)
if(NOT CIRCLE_AREA_ARCH IN_LIST circle_area_cross)
  list(JOIN circle_area_cross ", " circle_area_cross)
  message(FATAL_ERROR "circle-area: a cross build needs CIRCLE_AREA_ARCH set to one of "
                      "${circle_area_cross} (cmake/arch/), not '${CIRCLE_AREA_ARCH}'")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/arch/${CIRCLE_AREA_ARCH}.cmake")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CIRCLE_AREA_ARCH_PROCESSOR})
set(CMAKE_CXX_COMPILER ${CIRCLE_AREA_ARCH_TRIPLET}-g++)
# The emulator the tests may run the program through (cmake/Hardening.cmake), and its CPU.
set(CIRCLE_AREA_QEMU ${CIRCLE_AREA_ARCH_QEMU})
set(CIRCLE_AREA_QEMU_CPU "${CIRCLE_AREA_ARCH_QEMU_CPU}")
find_program(CIRCLE_AREA_QEMU_${CIRCLE_AREA_QEMU} NAMES qemu-${CIRCLE_AREA_QEMU}-static
                                                        qemu-${CIRCLE_AREA_QEMU})
if(NOT CIRCLE_AREA_QEMU_${CIRCLE_AREA_QEMU})
  message(FATAL_ERROR "circle-area: no qemu-${CIRCLE_AREA_QEMU} to run ${CMAKE_SYSTEM_PROCESSOR} "
                      "programs: apt-get install qemu-user-static")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CIRCLE_AREA_QEMU_${CIRCLE_AREA_QEMU}}")
if(CIRCLE_AREA_QEMU_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${CIRCLE_AREA_QEMU_CPU})
endif()

# Libraries and headers of the target only; programs (binutils, qemu) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/${CIRCLE_AREA_ARCH_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
