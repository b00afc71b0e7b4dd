# SPDX-License-Identifier: MIT
# Writes one release archive, BUILD_DIR/NAME.tar.gz, then BUILD_DIR/SHA256SUMS; run by the
# package (KIND=binary) and package_source (KIND=source) targets. Everything it writes stays in
# BUILD_DIR. The bytes depend only on the files packed: entries sorted by name, owned by 0/0,
# modes 0755 or 0644, every date the release's time, gzip without a name or a time.
cmake_minimum_required(VERSION 3.22)

# The builder's environment must not change the bytes: tar and gzip read options from it, and
# the install honours DESTDIR.
unset(ENV{TAR_OPTIONS})
unset(ENV{GZIP})
unset(ENV{DESTDIR})
set(ENV{LC_ALL} C)

function(run what)
  execute_process(COMMAND ${ARGN} RESULTS_VARIABLE statuses ERROR_VARIABLE error)
  foreach(status IN LISTS statuses)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "circle-area: ${what} failed: ${error}")
    endif()
  endforeach()
endfunction()

foreach(tool TAR GZIP)
  if(NOT ${tool})
    message(FATAL_ERROR "circle-area: no ${tool} found when the tree was configured")
  endif()
endforeach()
execute_process(COMMAND "${TAR}" --version OUTPUT_VARIABLE version ERROR_QUIET)
if(NOT version MATCHES "GNU tar")
  message(FATAL_ERROR "circle-area: ${TAR} is not GNU tar, which the archives need")
endif()

# The release's time: SOURCE_DATE_EPOCH where it is set, otherwise that of the commit.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "circle-area: SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
  endif()
else()
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" log -1 --format=%ct HEAD
                  OUTPUT_VARIABLE epoch RESULT_VARIABLE status ERROR_VARIABLE error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT GIT OR NOT status EQUAL 0)
    message(FATAL_ERROR "circle-area: SOURCE_DATE_EPOCH is not set and the commit's time cannot "
                        "be read (${SOURCE_DIR} is not a git checkout?): ${error}")
  endif()
endif()

set(stage "${BUILD_DIR}/${NAME}.stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/${NAME}")
if(KIND STREQUAL "source")
  # The commit, never the working tree.
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --short HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT changes STREQUAL "")
    message(NOTICE "circle-area: uncommitted changes are left out: the source archive holds "
                   "commit ${commit} as it was committed")
  endif()
  run("git archive" "${GIT}" -C "${SOURCE_DIR}" -c core.autocrlf=false archive --format=tar HEAD
      COMMAND "${TAR}" --extract --no-same-owner -C "${stage}/${NAME}")
else()
  # A staged install that nobody uninstalls, so the uninstall target keeps no record of it.
  set(ENV{CIRCLE_AREA_NO_INSTALL_RECORD} 1)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${stage}/${NAME}"
                          --strip OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE error)
  unset(ENV{CIRCLE_AREA_NO_INSTALL_RECORD})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "circle-area: the staged install failed: ${error}")
  endif()
endif()

set(archive "${BUILD_DIR}/${NAME}.tar.gz")
run("tar" "${TAR}" --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
    "--mtime=@${epoch}" --mode=u=rwX,go=rX --no-acls --no-xattrs -C "${stage}" "${NAME}"
    COMMAND "${GZIP}" --no-name --best OUTPUT_FILE "${archive}.partial")
file(RENAME "${archive}.partial" "${archive}")
file(REMOVE_RECURSE "${stage}")
message(STATUS "circle-area: wrote ${archive}")

# Every archive of this tree, listed again; the lock keeps the two targets, run side by side,
# from writing the list at once.
file(LOCK "${BUILD_DIR}/SHA256SUMS.lock")
file(GLOB archives RELATIVE "${BUILD_DIR}" "${BUILD_DIR}/${PROJECT}-*.tar.gz")
list(SORT archives)
set(sums "")
foreach(name IN LISTS archives)
  file(SHA256 "${BUILD_DIR}/${name}" sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE "${BUILD_DIR}/SHA256SUMS" "${sums}")
file(LOCK "${BUILD_DIR}/SHA256SUMS.lock" RELEASE)
