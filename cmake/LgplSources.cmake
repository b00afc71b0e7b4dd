# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# The corresponding source of every part under the LGPL that the static programs of the trees
# TREES (joined by "|") link, which the release carries (cmake/Release.cmake):
#   cmake -DTREES=... -DOUT=DIR -DNAME=circle-area-VERSION-lgpl-sources -DEPOCH=SECONDS
#         -DWORK=DIR [-DOFFER=FILE] [-DSTRICT=ON] -P cmake/LgplSources.cmake
# Each tree's circle-area-packages.txt (cmake/Linked.cmake) names the Debian source package and
# version of each library linked in, and its licences. Each source package under the LGPL is
# fetched whole, at that exact version, with apt-get source from the archives this machine's apt
# is configured with, through an apt state of its own under WORK (the machine's is left as it
# was). OUT/NAME.tar holds the files of each one fetched, the same bytes wherever it is made from
# the same archive; OUT/NAME.txt lists each source package, carried or missing (an archive that
# no longer serves that version, or serves it only in part), and carries the releaser's written
# offer, the text of OFFER, where one is given. A missing source fails without an offer, and with
# STRICT even with one. WORK is removed once the tar is made.
cmake_minimum_required(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/Fail.cmake")
set(ENV{LC_ALL} C)

set(wanted "")
string(REPLACE "|" ";" TREES "${TREES}")
foreach(tree IN LISTS TREES)
  if(NOT EXISTS "${tree}/circle-area-packages.txt")
    circle_area_fail("circle-area: no ${tree}/circle-area-packages.txt: the program of ${tree} "
                     "was not linked with its map")
  endif()
  file(STRINGS "${tree}/circle-area-packages.txt" lines)
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 3 licence)
    list(GET fields 4 debian)
    list(GET fields 5 debian_version)
    if(licence MATCHES "LGPL" AND NOT debian STREQUAL "")
      list(APPEND wanted "${debian}=${debian_version}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES wanted)
list(SORT wanted)
if(wanted STREQUAL "")
  circle_area_fail("circle-area: the trees link nothing under the LGPL whose Debian source is known")
endif()

# apt's own state: the machine's archives, as source archives, and lists and caches of its own.
set(apt "${WORK}/apt")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${apt}/lists/partial" "${apt}/cache/archives/partial" "${apt}/parts"
     "${WORK}/files")
file(GLOB deb822 /etc/apt/sources.list.d/*.sources)
foreach(file IN LISTS deb822)
  file(READ "${file}" text)
  string(REGEX REPLACE "(^|\n)Types:[^\n]*" "\\1Types: deb-src" text "${text}")
  get_filename_component(name "${file}" NAME)
  file(WRITE "${apt}/parts/${name}" "${text}")
endforeach()
file(GLOB one_line /etc/apt/sources.list /etc/apt/sources.list.d/*.list)
set(lines "")
foreach(file IN LISTS one_line)
  file(STRINGS "${file}" entries REGEX "^deb ")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^deb " "deb-src " entry "${entry}")
    string(APPEND lines "${entry}\n")
  endforeach()
endforeach()
file(WRITE "${apt}/parts/machine.list" "${lines}")
set(options -o "Dir::State::Lists=${apt}/lists" -o "Dir::Cache=${apt}/cache"
    -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=${apt}/parts"
    -o "Dir::State::status=/dev/null" -o "Debug::NoLocking=1")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  # Root's apt would hand its downloads to _apt, who cannot write here.
  list(APPEND options -o "APT::Sandbox::User=root")
endif()
execute_process(COMMAND apt-get ${options} update -qq RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  string(STRIP "${output}" output)
  circle_area_fail("circle-area: apt-get update of the source archives failed: ${output}")
endif()

# Each source package in a directory of its own: what apt fetched is that version, whole, or
# nothing of it is carried.
set(listing "The corresponding source of the parts under the LGPL that the programs link:\n")
set(carried "")
set(missing "")
foreach(source IN LISTS wanted)
  string(REPLACE "=" ";" parts "${source}")
  list(GET parts 0 package)
  list(GET parts 1 version)
  string(REGEX REPLACE "^[0-9]+:" "" plain "${version}")
  set(into "${WORK}/fetch/${package}_${plain}")
  file(MAKE_DIRECTORY "${into}")
  execute_process(COMMAND apt-get ${options} source --download-only -qq "${source}"
                  WORKING_DIRECTORY "${into}" RESULT_VARIABLE status OUTPUT_QUIET
                  ERROR_VARIABLE error)
  if(status EQUAL 0 AND EXISTS "${into}/${package}_${plain}.dsc")
    file(GLOB fetched RELATIVE "${into}" "${into}/*")
    list(SORT fetched)
    foreach(name IN LISTS fetched)
      file(COPY_FILE "${into}/${name}" "${WORK}/files/${name}")
    endforeach()
    list(JOIN fetched " " fetched)
    string(APPEND listing "- ${package} ${version}: carried: ${fetched}\n")
    list(APPEND carried "${package} ${version}")
  else()
    string(APPEND listing "- ${package} ${version}: missing: the configured archive does not "
                          "serve it whole\n")
    list(APPEND missing "${package} ${version}")
  endif()
endforeach()
if(missing AND DEFINED OFFER AND NOT OFFER STREQUAL "")
  if(NOT EXISTS "${OFFER}")
    circle_area_fail("circle-area: no written offer ${OFFER}")
  endif()
  file(READ "${OFFER}" offer)
  string(APPEND listing "\nFor the sources missing here, the releaser's written offer:\n\n${offer}")
endif()
# Never neither the sources nor the offer: without a written offer a missing source fails the
# release, and with STRICT it fails even with one.
list(JOIN missing ", " missing_line)
if(missing AND STRICT)
  circle_area_fail("circle-area: the sources of parts under the LGPL are missing: ${missing_line} "
                   "(CIRCLE_AREA_RELEASE_STRICT)")
endif()
if(missing AND (NOT DEFINED OFFER OR OFFER STREQUAL ""))
  circle_area_fail("circle-area: the sources of parts under the LGPL are missing: ${missing_line}; "
                   "the release carries them or the releaser's written offer of them: give its "
                   "text with -DCIRCLE_AREA_SOURCE_OFFER=FILE")
endif()

file(MAKE_DIRECTORY "${OUT}")
execute_process(COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
                        "--mtime=@${EPOCH}" --mode=u=rwX,go=rX --no-acls --no-xattrs
                        -f "${OUT}/${NAME}.tar" -C "${WORK}/files" .
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  circle_area_fail("circle-area: tar of the LGPL sources failed: ${error}")
endif()
file(WRITE "${OUT}/${NAME}.txt" "${listing}")
# What apt fetched is in the tar now: its copies, lists and caches (hundreds of MB) go.
file(REMOVE_RECURSE "${WORK}")
if(missing)
  message("circle-area: the sources of parts under the LGPL are missing: ${missing_line}")
endif()
