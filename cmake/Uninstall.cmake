# SPDX-License-Identifier: MIT
# Removes the files that the last install of this tree recorded in MANIFEST, under DESTDIR if
# set, then the program's documentation directory DOCDIR once it is empty; nothing else. Run by
# the uninstall target.
cmake_minimum_required(VERSION 3.22)

if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "circle-area: nothing to uninstall: no ${MANIFEST} (install from this tree "
                      "first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(directories "")
foreach(file IN LISTS files)
  set(path "$ENV{DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    file(REMOVE "${path}")
    message(STATUS "Removed: ${path}")
  else()
    message(STATUS "Already gone: ${path}")
  endif()
  get_filename_component(directory "${path}" DIRECTORY)
  if(directory MATCHES "/${DOCDIR}$")
    list(APPEND directories "${directory}")
  endif()
endforeach()
list(REMOVE_DUPLICATES directories)
foreach(directory IN LISTS directories)
  file(GLOB left "${directory}/*" "${directory}/.*")
  if(IS_DIRECTORY "${directory}" AND left STREQUAL "")
    file(REMOVE_RECURSE "${directory}")
    message(STATUS "Removed: ${directory}/")
  endif()
endforeach()
file(REMOVE "${MANIFEST}")
