# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# circle_area_cross_arches(result): sets `result` to the architectures that are cross-built and
# run here under qemu: those of cmake/arch/ whose file names a qemu, by the file's name. The
# cross toolchain file (cmake/cross.cmake) and the release (cmake/Release.cmake) read them here.
function(circle_area_cross_arches result)
  set(directory "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/arch")
  file(GLOB files RELATIVE "${directory}" "${directory}/*.cmake")
  set(arches "")
  foreach(file IN LISTS files)
    file(STRINGS "${directory}/${file}" qemu REGEX "^set\\(CIRCLE_AREA_ARCH_QEMU ")
    if(qemu)
      string(REGEX REPLACE "[.]cmake$" "" arch "${file}")
      list(APPEND arches "${arch}")
    endif()
  endforeach()
  set(${result} "${arches}" PARENT_SCOPE)
endfunction()
