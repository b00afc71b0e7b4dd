# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu, run here under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CIRCLE_AREA_TRIPLET aarch64-linux-gnu)
set(CIRCLE_AREA_QEMU aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake")
