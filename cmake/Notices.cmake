# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# circle_area_notices(target result): where `target` is linked statically, sets `result` to
# THIRD-PARTY-NOTICES, which cmake/Linked.cmake writes after each link from the linker's map,
# naming what is linked in and under which licences, with the versions this toolchain has and
# where their source is; and `result`_TEXTS to the list it writes beside it of the licences
# whose texts (third-party/LICENSE.ID.txt) the program carries, for the install. A dynamic
# program carries none of them: both are empty.

# What may be linked into a static program, and under which licence (SPDX): each library's own,
# its name a regular expression, then the members whose source is under another, by library and
# a regular expression of the member's name in the linker's map (libc.a(filedoalloc.o)), a
# member under several joined by AND. A library or start file not named here, or a member whose
# licence is empty here, fails the link: its notice is not carried. The release checks each
# object's licence here against the header of its source in the sources it carries.
set(CIRCLE_AREA_LINKED_LIBRARIES
    "libc[.]a=glibc=LGPL-2.1-or-later"
    "libm[.]a=glibc=LGPL-2.1-or-later"
    "libstdc[+][+][.]a=gcc=GPL-3.0-or-later WITH GCC-exception-3.1"
    "libgcc(_eh)?[.]a=gcc=GPL-3.0-or-later WITH GCC-exception-3.1"
    # Start files: glibc's, and GCC's constructors and destructors.
    "(r?crt1|crti|crtn)[.]o=glibc=LGPL-2.1-or-later"
    "crt(begin|end)[ST]?[.]o=gcc=GPL-3.0-or-later WITH GCC-exception-3.1")
set(CIRCLE_AREA_LINKED_MEMBERS
    # libio's buffer allocation: glibc's, with parts from 4.4BSD.
    "libc.a=w?filedoalloc[.]o=LGPL-2.1-or-later AND BSD-3-Clause"
    # binary128 frexp (ppc64le), from Sun's fdlibm; a licence outside the SPDX list.
    "libc.a=s_frexpf128.*[.]o=LicenseRef-SunPro"
    # POWER's 64-bit dynamic relocations, under the older Library GPL.
    "libc.a=dl-machine[.]o=LGPL-2.0-or-later"
    # The soft-fp emulation of binary128 and other formats, from glibc, and ppc64le's choice
    # between it and the hardware's binary128 (float128-ifunc.c, -hw.c, -p10.c), each with a
    # linking permission. Each processor's sfp-exceptions.c is GCC's own.
    "libgcc.a=(float128-(ifunc|hw|p10)|[a-z]+(sf|df|tf|kf|hf)[0-9a-z]*(-sw)?)[.]o=LGPL-2.1-or-later"
    # Intel's decimal floating point, whose BSD notice is not carried.
    "libgcc.a=bid.*[.]o="
    # The demangler, from libiberty.
    "libstdc++.a=cp-demangle[.]o=GPL-2.0-or-later WITH GCC-exception-2.0")

# The first match of `pattern` in `text`'s, group 1, or "".
function(circle_area_match result pattern text)
  string(REGEX MATCH "${pattern}" found "${text}")
  set(${result} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The macros this compiler defines after including `header`.
function(circle_area_macros result header)
  set(source "${CMAKE_BINARY_DIR}/CMakeFiles/circle-area-notices.cpp")
  file(WRITE "${source}" "#include <${header}>\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dM -E "${source}" OUTPUT_VARIABLE macros
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "circle-area: cannot read the macros of <${header}>: ${error}")
  endif()
  set(${result} "${macros}" PARENT_SCOPE)
endfunction()

# The Debian source package of the static library `library` that this toolchain links, as
# "NAME VERSION PACKAGE PATH", or "" where dpkg does not know the file. A cross toolchain's
# library comes from a package built from packaging alone (cross-toolchain-base, gcc-12-cross);
# its Built-Using field names the real source, whose name matches `source`.
function(circle_area_debian_source result library source)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${path}" path)
  set(${result} "" PARENT_SCOPE)
  find_program(CIRCLE_AREA_DPKG_QUERY dpkg-query)
  if(NOT CIRCLE_AREA_DPKG_QUERY)
    return()
  endif()
  execute_process(COMMAND "${CIRCLE_AREA_DPKG_QUERY}" --search "${path}"
                  OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
  circle_area_match(package "^([^:, ]+)[^\n]*: " "${owner}")
  if(NOT status EQUAL 0 OR NOT package)
    return()
  endif()
  execute_process(COMMAND "${CIRCLE_AREA_DPKG_QUERY}" --show
                          "--showformat=\${source:Package} \${source:Version}\n\${Built-Using}"
                          "${package}"
                  OUTPUT_VARIABLE fields)
  string(REGEX MATCH "^([^ \n]+) ([^ \n]+)\n(.*)" ignored "${fields}")
  set(name "${CMAKE_MATCH_1}")
  set(version "${CMAKE_MATCH_2}")
  set(built_using "${CMAKE_MATCH_3}")
  if(NOT name MATCHES "^${source}$")
    string(REGEX MATCH "(^|, )(${source}) [(]= ([^)]+)[)]" built "${built_using}")
    if(built)
      set(name "${CMAKE_MATCH_2}")
      set(version "${CMAKE_MATCH_3}")
    endif()
  endif()
  set(${result} "${name} ${version} ${package} ${path}" PARENT_SCOPE)
endfunction()

# Sets `glibc` and `gcc` to the releases of the C library and of GCC's runtime that the program
# links, from their headers.
function(circle_area_runtime_releases glibc gcc)
  circle_area_macros(macros features.h)
  circle_area_match(major "#define __GLIBC__ ([0-9]+)" "${macros}")
  circle_area_match(minor "#define __GLIBC_MINOR__ ([0-9]+)" "${macros}")
  if(major STREQUAL "" OR minor STREQUAL "")
    message(FATAL_ERROR "circle-area: the C library is not glibc, so the notices of the static "
                        "program are not known: configure with -DCIRCLE_AREA_STATIC=OFF")
  endif()
  set(${glibc} "${major}.${minor}" PARENT_SCOPE)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(${gcc} "${CMAKE_CXX_COMPILER_VERSION}" PARENT_SCOPE)
  else()
    # Another compiler links GCC's runtime too; its headers give the release.
    circle_area_macros(macros cstddef)
    circle_area_match(release "#define _GLIBCXX_RELEASE ([0-9]+)" "${macros}")
    set(${gcc} "${release}" PARENT_SCOPE)
  endif()
endfunction()

# Writes to the file `data` what cmake/Linked.cmake needs to write the notices: the program, the
# libraries' releases and their Debian sources, and the tables of licences. Rewritten only when it
# changes, since a change relinks the program (LINK_DEPENDS), and the notices are written after
# each link: they never lag behind the tables or the script.
function(circle_area_linked_data data)
  circle_area_runtime_releases(glibc gcc)
  circle_area_debian_source(glibc_source libc.a "glibc")
  circle_area_debian_source(gcc_source libstdc++.a "gcc-[0-9]+")
  string(CONCAT text
         "set(PROGRAM [==[${PROJECT_NAME} ${PROJECT_VERSION} for ${CMAKE_SYSTEM_PROCESSOR}]==])\n"
         # Where the architecture's code is in the libraries' sources, for the release's check
         # of each object's licence against its source (.ci/licence-sources.py).
         "set(SOURCE_DIRS [==[${CIRCLE_AREA_ARCH_SOURCE_DIRS}]==])\n"
         "set(OWN_OBJECTS [==[${PROJECT_BINARY_DIR}/]==])\n"
         "set(SOURCE_ARCHIVE [==[${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz]==])\n"
         "set(LGPL_SOURCES [==[${PROJECT_NAME}-${PROJECT_VERSION}-lgpl-sources]==])\n"
         "set(TEXTS [==[${PROJECT_SOURCE_DIR}/third-party]==])\n"
         "set(CARRIED [==[${PROJECT_BINARY_DIR}/circle-area-licences.txt]==])\n"
         "set(LIBRARIES [==[${CIRCLE_AREA_LINKED_LIBRARIES}]==])\n"
         "set(MEMBERS [==[${CIRCLE_AREA_LINKED_MEMBERS}]==])\n"
         "set(glibc_TITLE [==[the GNU C Library (glibc) ${glibc}]==])\n"
         "set(glibc_NAME glibc)\nset(glibc_VERSION ${glibc})\n"
         "set(glibc_DEBIAN [==[${glibc_source}]==])\n"
         "set(glibc_UPSTREAM [==[https://ftp.gnu.org/gnu/glibc/glibc-${glibc}.tar.xz]==])\n"
         "set(gcc_TITLE [==[libstdc++ and libgcc of GCC ${gcc}]==])\n"
         "set(gcc_NAME gcc)\nset(gcc_VERSION ${gcc})\n"
         "set(gcc_DEBIAN [==[${gcc_source}]==])\n"
         "set(gcc_UPSTREAM [==[https://gcc.gnu.org/releases.html]==])\n")
  if(CIRCLE_AREA_SOURCE_OFFER)
    if(NOT EXISTS "${CIRCLE_AREA_SOURCE_OFFER}")
      message(FATAL_ERROR "circle-area: no written offer ${CIRCLE_AREA_SOURCE_OFFER} "
                          "(CIRCLE_AREA_SOURCE_OFFER)")
    endif()
    # Its text, not its path: the notices hold the same bytes wherever the file lies.
    file(READ "${CIRCLE_AREA_SOURCE_OFFER}" offer)
    string(FIND "${offer}" "]========]" closes)
    if(NOT closes EQUAL -1)
      message(FATAL_ERROR "circle-area: the written offer holds ]========], which it cannot")
    endif()
    string(APPEND text "set(OFFER [========[${offer}]========])\n")
  endif()
  file(WRITE "${data}.new" "${text}")
  file(COPY_FILE "${data}.new" "${data}" ONLY_IF_DIFFERENT)
  file(REMOVE "${data}.new")
endfunction()

function(circle_area_notices target result)
  get_target_property(static ${target} CIRCLE_AREA_STATIC)
  set(${result} "" PARENT_SCOPE)
  set(${result}_TEXTS "" PARENT_SCOPE)
  if(NOT static)
    return()
  endif()
  # What cmake/Linked.cmake needs, written once a configure.
  set(data "${PROJECT_BINARY_DIR}/circle-area-linked.cmake")
  set(notices "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES")
  circle_area_linked_data("${data}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${data}"
               "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Linked.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND "${CMAKE_COMMAND}" "-DDATA=${data}"
                             "-DMAP=$<TARGET_FILE:${target}>.map" "-DNOTICES=${notices}"
                             "-DPACKAGES=${PROJECT_BINARY_DIR}/circle-area-packages.txt"
                             "-DOBJECTS=${PROJECT_BINARY_DIR}/circle-area-objects.txt"
                             -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Linked.cmake"
                     VERBATIM)
  set(${result} "${notices}" PARENT_SCOPE)
  set(${result}_TEXTS "${PROJECT_BINARY_DIR}/circle-area-licences.txt" PARENT_SCOPE)
endfunction()
