# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Run after each link of a static program (cmake/Notices.cmake): reads the linker's map MAP,
# gives each object linked in from outside the build its licence by the tables of DATA, and
# writes NOTICES, the notice of what is linked in, CARRIED, the licences whose texts the install
# puts beside it, PACKAGES, one line a package for the bill of materials of the binary
# archive (cmake/Archive.cmake):
#   KEY|NAME|VERSION|LICENCE|DEBIAN SOURCE|DEBIAN VERSION|UPSTREAM
# and OBJECTS, one line an object credited, with the licence the notices give it, which the
# release's check compares with that object's source (.ci/licence-sources.py):
#   KEY|LIBRARY(MEMBER) or START FILE|LICENCE|ITS LIBRARY'S LICENCE
# An object that no table names, or whose licence the tables leave empty, fails the link.
cmake_minimum_required(VERSION 3.22)
include("${DATA}")

file(READ "${MAP}" map)
# What the link kept: the input sections of the memory map that have a size, each with the file
# it came from, an archive's member or an object:
#   " .text  0x0000000000401000  0x1b /usr/lib/x86_64-linux-gnu/libc.a(filedoalloc.o)"
# A member whose every section --gc-sections discarded, or left empty, adds nothing to the
# program, so it is not credited.
string(FIND "${map}" "\nLinker script and memory map\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR " circle-area: ${MAP} has no memory map: not the map of a link?")
endif()
string(SUBSTRING "${map}" ${at} -1 map)
string(REGEX MATCHALL "[ \n]0x[0-9a-f]+ +0x0*[1-9a-f][0-9a-f]* +[^ \n]+[.](o|a[(][^)\n]+[)])\n"
       kept "${map}")
list(TRANSFORM kept REPLACE "^.* " "")
list(TRANSFORM kept STRIP)
list(REMOVE_DUPLICATES kept)

set(keys "")
set(problems "")
set(objects "")
# Sets `key` and `licence` to the package and the licence of `library`, from the first entry of
# LIBRARIES whose pattern it matches; both "" where none does.
function(library_licence library key licence)
  # Each entry is PATTERN=KEY=LICENCE; MATCHES overwrites CMAKE_MATCH_*, so they are kept first.
  foreach(entry IN LISTS LIBRARIES)
    string(REGEX MATCH "^([^=]+)=([^=]+)=(.*)$" ignored "${entry}")
    set(entry_key "${CMAKE_MATCH_2}")
    set(entry_licence "${CMAKE_MATCH_3}")
    if(library MATCHES "^${CMAKE_MATCH_1}$")
      set(${key} "${entry_key}" PARENT_SCOPE)
      set(${licence} "${entry_licence}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${key} "" PARENT_SCOPE)
  set(${licence} "" PARENT_SCOPE)
endfunction()

# Sets `result` to the licence that MEMBERS gives the member `member` of `library`, or to
# `default` where MEMBERS names none; "" where MEMBERS leaves it empty.
function(member_licence library member default result)
  foreach(entry IN LISTS MEMBERS)
    # MATCHES overwrites CMAKE_MATCH_*, so the licence is kept first.
    string(REGEX MATCH "^([^=]+)=([^=]+)=(.*)$" ignored "${entry}")
    set(entry_licence "${CMAKE_MATCH_3}")
    if(library STREQUAL CMAKE_MATCH_1 AND member MATCHES "^${CMAKE_MATCH_2}$")
      set(${result} "${entry_licence}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} "${default}" PARENT_SCOPE)
endfunction()

# Counts the member `member` of `library` (a start file where `member` is "") in the notices: its
# package's licences, or a member's own where MEMBERS names one; or a problem where no licence is
# known or carried.
function(take library member)
  library_licence("${library}" key default)
  if(key STREQUAL "")
    string(FIND "${problems}" " ${library}:" known)
    if(known EQUAL -1)
      set(problems "${problems} ${library}: no licence known for it;" PARENT_SCOPE)
    endif()
    return()
  endif()
  set(object "${library}")
  set(licence "${default}")
  if(NOT member STREQUAL "")
    set(object "${library}(${member})")
    member_licence("${library}" "${member}" "${default}" licence)
  endif()
  if(licence STREQUAL "")
    set(problems "${problems} ${object}: its notice is not carried;" PARENT_SCOPE)
    return()
  endif()
  if(NOT key IN_LIST keys)
    set(keys ${keys} ${key} PARENT_SCOPE)
  endif()
  # A member under several licences names them joined by AND: each counts apart, and each other
  # than its library's lists the member under it, by package and licence.
  string(REPLACE " AND " ";" parts "${licence}")
  set(licences ${${key}_LICENCES})
  foreach(part IN LISTS parts)
    if(NOT part IN_LIST licences)
      list(APPEND licences "${part}")
    endif()
    string(MAKE_C_IDENTIFIER "${key}_ONLY_${part}" only)
    string(FIND "${${only}} " " ${object} " known)
    if(NOT part STREQUAL default AND known EQUAL -1)
      set(${only} "${${only}} ${object}" PARENT_SCOPE)
    endif()
  endforeach()
  set(${key}_LICENCES "${licences}" PARENT_SCOPE)
  string(FIND "${objects}" "|${object}|" known)
  if(known EQUAL -1)
    set(objects "${objects}${key}|${object}|${licence}|${default}\n" PARENT_SCOPE)
  endif()
endfunction()

foreach(path IN LISTS kept)
  if(path MATCHES "([^/]+[.]a)[(]([^)]+)[)]$")
    take("${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
  elseif(NOT path MATCHES "/[^/]+[.]ltrans[.]o$|/lto-llvm-[^/]+[.]o$")
    # The build's own objects are named relative to the build tree; under link-time
    # optimisation, they are compiled again at the link, into temporary files of GCC's
    # (ccXXXXXX.ltrans0.ltrans.o) or LLVM's (lto-llvm-XXXXXX.o) naming.
    string(FIND "${path}" "${OWN_OBJECTS}" own)
    if(IS_ABSOLUTE "${path}" AND NOT own EQUAL 0)
      get_filename_component(name "${path}" NAME)
      take("${name}" "")
    endif()
  endif()
endforeach()
if(NOT problems STREQUAL "")
  # A leading blank keeps CMake from folding the line.
  message(FATAL_ERROR " circle-area: the notices cannot cover what ${MAP} lists:${problems} "
                      "add it to the tables of cmake/Notices.cmake, with its licence text in "
                      "${TEXTS}")
endif()
if(keys STREQUAL "")
  message(FATAL_ERROR " circle-area: ${MAP} lists no library: not the map of a static program?")
endif()

# Where each package's source is.
function(source_of key result)
  set(where "")
  if(NOT "${${key}_DEBIAN}" STREQUAL "")
    string(REPLACE " " ";" debian "${${key}_DEBIAN}")
    list(GET debian 0 name)
    list(GET debian 1 version)
    list(GET debian 2 package)
    list(GET debian 3 path)
    string(CONCAT where "  Debian's source package ${name} ${version}\n"
           "  (${package} installed ${path}, built from it):\n"
           "  apt-get source ${name}=${version}\n"
           "  https://snapshot.debian.org/package/${name}/${version}/\n")
  endif()
  set(${result} "${where}  upstream: ${${key}_UPSTREAM}\n" PARENT_SCOPE)
endfunction()

list(SORT keys)
set(list "")
set(sources "")
set(packages "")
# The licence texts the program carries: exactly those the notice names, each licence and
# exception apart.
set(texts "")
foreach(key IN LISTS keys)
  list(JOIN ${key}_LICENCES " AND " expression)
  string(APPEND list "- ${${key}_TITLE}: ${expression}\n")
  foreach(licence IN LISTS ${key}_LICENCES)
    string(REPLACE " WITH " ";" parts "${licence}")
    list(APPEND texts ${parts})
    string(MAKE_C_IDENTIFIER "${key}_ONLY_${licence}" only)
    if(DEFINED ${only})
      string(APPEND list "  ${licence} covers only${${only}}\n")
    endif()
  endforeach()
  source_of(${key} where)
  string(APPEND sources "\n${${key}_TITLE}:\n${where}")
  string(REPLACE " " ";" debian "${${key}_DEBIAN}")
  list(APPEND debian "" "")
  list(GET debian 0 debian_name)
  list(GET debian 1 debian_version)
  string(APPEND packages "${key}|${${key}_NAME}|${${key}_VERSION}|${expression}|${debian_name}|"
                         "${debian_version}|${${key}_UPSTREAM}\n")
endforeach()

# Written one identifier a line, each with its text in TEXTS.
list(REMOVE_DUPLICATES texts)
list(SORT texts)
foreach(text IN LISTS texts)
  if(NOT EXISTS "${TEXTS}/LICENSE.${text}.txt")
    message(FATAL_ERROR " circle-area: the notices name ${text}, whose text is not in "
                        "${TEXTS}: add it as LICENSE.${text}.txt")
  endif()
endforeach()
list(JOIN texts "\n" carried)
file(WRITE "${CARRIED}" "${carried}\n")

set(permission "")
if(DEFINED gcc_ONLY_LGPL_2_1_or_later)
  string(CONCAT permission "\nThe members of libgcc under LGPL-2.1-or-later carry this "
         "permission as well: \"In addition\nto the permissions in the GNU Lesser General Public "
         "License, the Free Software Foundation gives\nyou unlimited permission to link the "
         "compiled version of this file into combinations with other\nprograms, and to "
         "distribute those combinations without any restriction coming from the use of\nthis "
         "file.\"\n")
endif()

# What the release carries of the LGPL parts' sources: all of them (a release that cannot carry
# one fails, cmake/LgplSources.cmake), or, where the releaser gives a written offer, those the
# archive still serves, and the offer for the rest.
if(DEFINED OFFER)
  set(carrying "The release that this program comes from carries, beside it, ${LGPL_SOURCES}.tar:
the Debian source packages, at the versions above, of those of its parts under the LGPL that
the archive its tools came from still serves whole; and ${LGPL_SOURCES}.txt, which lists each
one, carried or missing. For any it lists as missing, the releaser's written offer:

${OFFER}")
else()
  set(carrying "The release that this program comes from carries, beside it, ${LGPL_SOURCES}.tar:
the Debian source packages, at the versions above, of its parts under the LGPL, as the archive
its tools came from serves them; and ${LGPL_SOURCES}.txt, which lists each one.
")
endif()

file(WRITE "${NOTICES}" "\
${PROGRAM} is one statically linked program. Its own code is under
the MIT licence (LICENSE). Linked into it, as the linker's map lists them, are parts of these
packages, under these licences (SPDX), whose texts are beside this file, each in a file of the
licence's name with .txt:

${list}${permission}
Their corresponding source:
${sources}
Under the LGPL you may relink the program with a modified glibc: its own source is the
source archive ${SOURCE_ARCHIVE}, whose build links it the same way.

${carrying}")
file(WRITE "${PACKAGES}" "${packages}")
file(WRITE "${OBJECTS}" "${objects}")
