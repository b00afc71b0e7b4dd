# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Run by the install twice (cmake/Install.cmake). Before the first file is written (phase
# begin) it notes which directories of the destinations do not exist yet, all the way up; after
# the last (phase end) it writes the record of this destination, DESTDIR and prefix, one of its
# own for each, which cmake/Uninstall.cmake reads:
#   destdir DESTDIR
#   prefix PREFIX
#   dir PATH            a directory the install made, parents first
#   link PATH           a directory on the way that was already a symlink, and on the next
#   target TARGET       line where it pointed
#   file SHA256 PATH    a file an install wrote, and the SHA-256 of what it last wrote
# One entry a line, each path whole with DESTDIR before it: paths are never split as CMake
# lists, so a `;` or a blank in them is only a character. Every path is absolute and normalised:
# a relative DESTDIR or prefix is the install's working directory's, as the install itself
# takes it, and repeated or trailing slashes go, so that one directory has one name and the
# uninstall, which runs in the build tree, finds it.
execute_process(COMMAND pwd OUTPUT_VARIABLE circle_area_cwd OUTPUT_STRIP_TRAILING_WHITESPACE)
function(circle_area_normalised variable)
  set(path "${${variable}}")
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${circle_area_cwd}" NORMALIZE)
  string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
  set(${variable} "${path}" PARENT_SCOPE)
endfunction()
set(circle_area_destdir "$ENV{DESTDIR}")
set(circle_area_prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT circle_area_destdir STREQUAL "")
  if(NOT IS_ABSOLUTE "${circle_area_prefix}")
    message(FATAL_ERROR "circle-area: a relative prefix under a DESTDIR names no one place: "
                        "give the prefix as an absolute path")
  endif()
  circle_area_normalised(circle_area_destdir)
endif()
circle_area_normalised(circle_area_prefix)
set(circle_area_root "${circle_area_destdir}${circle_area_prefix}")
string(SHA256 circle_area_key "${circle_area_destdir}\n${circle_area_prefix}")
string(SUBSTRING "${circle_area_key}" 0 16 circle_area_key)
set(circle_area_record "${CIRCLE_AREA_RECORDS}/${circle_area_key}.txt")

if(DEFINED ENV{CIRCLE_AREA_NO_INSTALL_RECORD})
  # The binary archive's staged install, which nobody uninstalls.
elseif(CIRCLE_AREA_RECORD_PHASE STREQUAL "begin")
  if(circle_area_root MATCHES "\n")
    message(FATAL_ERROR "circle-area: cannot install under a path that holds a newline")
  endif()
  # Held until this install ends: another install to the same destination, or its uninstall,
  # waits, so that each sees what the other made and no directory is lost from the record. The
  # destination's lock first, then this tree's, as the uninstall takes them.
  # A packaging install, into a DESTDIR of its own, writes nothing outside it and the tree: the
  # tree's lock alone orders it.
  if(circle_area_destdir STREQUAL "")
    include("${CMAKE_CURRENT_LIST_DIR}/InstallLock.cmake")
    circle_area_lock_destination("${circle_area_key}")
  endif()
  file(MAKE_DIRECTORY "${CIRCLE_AREA_RECORDS}")
  file(LOCK "${circle_area_record}.lock" GUARD PROCESS TIMEOUT 600
       RESULT_VARIABLE circle_area_locked)
  if(NOT circle_area_locked EQUAL 0)
    message(FATAL_ERROR "circle-area: cannot lock ${circle_area_record}.lock: ${circle_area_locked}")
  endif()
  # What an earlier install to this destination made or wrote stays this one's to remove, even
  # where the tree has since been configured to install other files: its directories and links
  # here, its files at the end, but those this install writes again.
  set(circle_area_made "")
  set(circle_area_new "")
  set(circle_area_earlier "")
  if(EXISTS "${circle_area_record}")
    file(READ "${circle_area_record}" circle_area_text)
    string(REGEX REPLACE "(^|\n)(destdir|prefix|file) [^\n]*" "" circle_area_made
                         "\n${circle_area_text}")
    string(REGEX REPLACE "^\n+" "" circle_area_made "${circle_area_made}")
    string(REGEX REPLACE "(^|\n)(destdir|prefix|dir|link|target) [^\n]*" "" circle_area_earlier
                         "\n${circle_area_text}")
    string(REGEX REPLACE "^\n+" "" circle_area_earlier "${circle_area_earlier}")
  endif()
  foreach(circle_area_directory IN LISTS CIRCLE_AREA_RECORD_DIRECTORIES)
    if(IS_ABSOLUTE "${circle_area_directory}")
      set(circle_area_path "${circle_area_destdir}${circle_area_directory}")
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
      string(APPEND circle_area_new "${circle_area_path}\n")
      get_filename_component(circle_area_path "${circle_area_path}" DIRECTORY)
    endwhile()
    string(APPEND circle_area_made "${circle_area_missing}")
    # A directory on the way that is already a symlink (a user's ~/.local/bin often is) is the
    # user's: recorded with where it points, as the install found it, so that the uninstall
    # removes what went through it for as long as it points there still.
    while(NOT circle_area_path STREQUAL circle_area_root)
      string(FIND "${circle_area_path}" "${circle_area_root}/" circle_area_at)
      if(NOT circle_area_at EQUAL 0)
        break()
      endif()
      string(FIND "\n${circle_area_made}" "\nlink ${circle_area_path}\n" circle_area_at)
      if(IS_SYMLINK "${circle_area_path}" AND circle_area_at EQUAL -1)
        file(READ_SYMLINK "${circle_area_path}" circle_area_target)
        string(APPEND circle_area_made "link ${circle_area_path}\ntarget ${circle_area_target}\n")
      endif()
      get_filename_component(circle_area_path "${circle_area_path}" DIRECTORY)
    endwhile()
  endforeach()
elseif(CIRCLE_AREA_RECORD_PHASE STREQUAL "end")
  # The directories this install made are 0755, as its files are 0755 or 0644, whatever the
  # umask: a root whose umask is 077 must not make a program that nobody else can run. Those
  # that were there already are the user's, left as they are.
  # One a line, never a CMake list, which a `;` in a path would split.
  while(NOT circle_area_new STREQUAL "")
    string(FIND "${circle_area_new}" "\n" circle_area_at)
    string(SUBSTRING "${circle_area_new}" 0 ${circle_area_at} circle_area_directory)
    math(EXPR circle_area_at "${circle_area_at} + 1")
    string(SUBSTRING "${circle_area_new}" ${circle_area_at} -1 circle_area_new)
    file(CHMOD "${circle_area_directory}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
         OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endwhile()
  set(circle_area_written "")
  foreach(circle_area_file IN LISTS CIRCLE_AREA_RECORD_FILES)
    set(circle_area_path "${circle_area_root}/${circle_area_file}")
    if(IS_ABSOLUTE "${circle_area_file}")
      set(circle_area_path "${circle_area_destdir}${circle_area_file}")
    endif()
    file(SHA256 "${circle_area_path}" circle_area_sum)
    string(APPEND circle_area_written "file ${circle_area_sum} ${circle_area_path}\n")
    # A file written again is recorded with what this install wrote, once.
    set(circle_area_kept "")
    while(NOT circle_area_earlier STREQUAL "")
      string(FIND "${circle_area_earlier}" "\n" circle_area_at)
      math(EXPR circle_area_at "${circle_area_at} + 1")
      string(SUBSTRING "${circle_area_earlier}" 0 ${circle_area_at} circle_area_line)
      string(SUBSTRING "${circle_area_earlier}" ${circle_area_at} -1 circle_area_earlier)
      string(SUBSTRING "${circle_area_line}" 70 -1 circle_area_earlier_path)
      if(NOT circle_area_earlier_path STREQUAL "${circle_area_path}\n")
        string(APPEND circle_area_kept "${circle_area_line}")
      endif()
    endwhile()
    set(circle_area_earlier "${circle_area_kept}")
  endforeach()
  set(circle_area_text "destdir ${circle_area_destdir}\nprefix ${circle_area_prefix}\n")
  string(APPEND circle_area_text "${circle_area_made}${circle_area_earlier}${circle_area_written}")
  file(WRITE "${circle_area_record}.partial" "${circle_area_text}")
  file(RENAME "${circle_area_record}.partial" "${circle_area_record}")
  message(STATUS "circle-area: the uninstall target will remove this install: "
                 "${circle_area_record}")
endif()
