# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# circle_area_lock_destination(KEY): takes, until this CMake process ends, the lock that every
# install and uninstall by this user to the destination KEY (its DESTDIR and prefix, hashed)
# takes, whatever build tree it comes from, so that they take turns: two at once would write
# and remove the same files and directories under each other. The lock is a file of the user's
# own directory in the system's lock directory, /run/lock (/tmp where there is none), cleared
# at boot: circle-area-UID, made mode 0700, used only where it is that user's directory alone,
# since anyone may make that name first. Where it is not, the install goes on without it,
# saying so.
function(circle_area_lock_destination key)
  set(base /run/lock)
  if(NOT IS_DIRECTORY "${base}" OR IS_SYMLINK "${base}")
    set(base /tmp)
  endif()
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(directory "${base}/circle-area-${uid}")
  execute_process(COMMAND mkdir -m 0700 "${directory}" OUTPUT_QUIET ERROR_QUIET)
  # Not following a symlink: the owner and the mode (a directory, 0700, is 41c0) of the name itself.
  execute_process(COMMAND stat -c "%u %f" "${directory}" OUTPUT_VARIABLE found
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(uid STREQUAL "" OR NOT found STREQUAL "${uid} 41c0")
    message(NOTICE "circle-area: ${directory} is not a directory of this user's alone: an "
                   "install or uninstall from another build tree to this destination does not "
                   "wait for this one")
    return()
  endif()
  file(LOCK "${directory}/install-${key}.lock" GUARD PROCESS TIMEOUT 600
       RESULT_VARIABLE locked)
  if(NOT locked EQUAL 0)
    message(FATAL_ERROR "circle-area: cannot lock ${directory}/install-${key}.lock: ${locked}")
  endif()
endfunction()
