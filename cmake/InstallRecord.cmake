# SPDX-License-Identifier: MIT
# Run by the install twice (cmake/Install.cmake). Before the first file is written (phase
# begin) it notes which directories of the destinations do not exist yet, all the way up; after
# the last (phase end) it writes the record of this destination, DESTDIR and prefix, one of its
# own for each, which cmake/Uninstall.cmake reads:
#   destdir DESTDIR
#   prefix PREFIX
#   dir PATH            a directory the install made, parents first
#   file SHA256 PATH    a file the install wrote, and the SHA-256 of what it wrote
# One entry a line, each path whole with DESTDIR before it: paths are never split as CMake
# lists, so a `;` or a blank in them is only a character.
set(circle_area_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
string(SHA256 circle_area_key "$ENV{DESTDIR}\n${CMAKE_INSTALL_PREFIX}")
string(SUBSTRING "${circle_area_key}" 0 16 circle_area_key)
set(circle_area_record "${CIRCLE_AREA_RECORDS}/${circle_area_key}.txt")

if(DEFINED ENV{CIRCLE_AREA_NO_INSTALL_RECORD})
  # The binary archive's staged install, which nobody uninstalls.
elseif(CIRCLE_AREA_RECORD_PHASE STREQUAL "begin")
  if(circle_area_root MATCHES "\n")
    message(FATAL_ERROR "circle-area: cannot install under a path that holds a newline")
  endif()
  # What an earlier install to this destination made stays this one's to remove.
  set(circle_area_made "")
  if(EXISTS "${circle_area_record}")
    file(READ "${circle_area_record}" circle_area_text)
    string(REGEX REPLACE "(^|\n)(destdir|prefix|file) [^\n]*" "" circle_area_made
                         "\n${circle_area_text}")
    string(REGEX REPLACE "^\n+" "" circle_area_made "${circle_area_made}")
  endif()
  foreach(circle_area_directory IN LISTS CIRCLE_AREA_RECORD_DIRECTORIES)
    if(IS_ABSOLUTE "${circle_area_directory}")
      set(circle_area_path "$ENV{DESTDIR}${circle_area_directory}")
    else()
      set(circle_area_path "${circle_area_root}/${circle_area_directory}")
    endif()
    # Climbing from the directory to the first that exists; parents go first in the record.
    set(circle_area_missing "")
    while(NOT EXISTS "${circle_area_path}" AND NOT IS_SYMLINK "${circle_area_path}"
          AND NOT circle_area_path STREQUAL "")
      string(FIND "\n${circle_area_made}" "\ndir ${circle_area_path}\n" circle_area_at)
      if(circle_area_at EQUAL -1)
        set(circle_area_missing "dir ${circle_area_path}\n${circle_area_missing}")
      endif()
      get_filename_component(circle_area_path "${circle_area_path}" DIRECTORY)
    endwhile()
    string(APPEND circle_area_made "${circle_area_missing}")
  endforeach()
elseif(CIRCLE_AREA_RECORD_PHASE STREQUAL "end")
  set(circle_area_text "destdir $ENV{DESTDIR}\nprefix ${CMAKE_INSTALL_PREFIX}\n${circle_area_made}")
  foreach(circle_area_file IN LISTS CIRCLE_AREA_RECORD_FILES)
    set(circle_area_path "${circle_area_root}/${circle_area_file}")
    if(IS_ABSOLUTE "${circle_area_file}")
      set(circle_area_path "$ENV{DESTDIR}${circle_area_file}")
    endif()
    file(SHA256 "${circle_area_path}" circle_area_sum)
    string(APPEND circle_area_text "file ${circle_area_sum} ${circle_area_path}\n")
  endforeach()
  file(WRITE "${circle_area_record}.partial" "${circle_area_text}")
  file(RENAME "${circle_area_record}.partial" "${circle_area_record}")
  message(STATUS "circle-area: the uninstall target will remove this install: "
                 "${circle_area_record}")
endif()
