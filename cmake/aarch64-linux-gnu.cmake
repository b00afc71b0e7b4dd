# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu). The
# programs it builds run here through user-mode qemu (qemu-user-static): CMake's configure-time
# checks that run a program use it, and so do the tests (see CIRCLE_AREA_TEST_BUILD).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(CIRCLE_AREA_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NOT CIRCLE_AREA_QEMU_AARCH64)
  message(FATAL_ERROR "circle-area: no qemu-aarch64 to run aarch64 programs: "
                      "apt-get install qemu-user-static")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CIRCLE_AREA_QEMU_AARCH64}")

# Libraries and headers of the target only; programs (binutils, qemu) of this machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
