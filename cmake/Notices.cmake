# SPDX-License-Identifier: MIT
# circle_area_notices(target result): where `target` is linked statically, sets `result` to the
# files to install beside its documents: the notice of the libraries linked into it
# (THIRD-PARTY-NOTICES: glibc, and libstdc++ and libgcc of GCC, with the versions this toolchain
# has and where their source is) and their licence texts from LICENSES/. A dynamic program
# carries none of them: the list is empty.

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

# Where the source of the static library `library` is: the Debian source package that installed
# it, where dpkg knows the file, and the upstream project's address.
function(circle_area_source result library upstream)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${path}" path)
  set(where "")
  find_program(CIRCLE_AREA_DPKG_QUERY dpkg-query)
  if(CIRCLE_AREA_DPKG_QUERY)
    execute_process(COMMAND "${CIRCLE_AREA_DPKG_QUERY}" --search "${path}"
                    OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
    circle_area_match(package "^([^:, ]+)[^\n]*: " "${owner}")
    if(status EQUAL 0 AND package)
      execute_process(COMMAND "${CIRCLE_AREA_DPKG_QUERY}" --show
                              "--showformat=\${source:Package} \${source:Version}" "${package}"
                      OUTPUT_VARIABLE source)
      string(REPLACE " " ";" source "${source}")
      list(GET source 0 name)
      list(GET source 1 version)
      string(CONCAT where "  Debian's source package ${name} ${version}\n"
             "  (it built ${package}, which installed ${path}):\n"
             "  apt-get source ${name}=${version}\n"
             "  https://snapshot.debian.org/package/${name}/${version}/\n")
    endif()
  endif()
  set(${result} "${where}  upstream: ${upstream}" PARENT_SCOPE)
endfunction()

function(circle_area_notices target result)
  get_target_property(static ${target} CIRCLE_AREA_STATIC)
  set(${result} "" PARENT_SCOPE)
  if(NOT static)
    return()
  endif()
  circle_area_macros(macros features.h)
  circle_area_match(major "#define __GLIBC__ ([0-9]+)" "${macros}")
  circle_area_match(minor "#define __GLIBC_MINOR__ ([0-9]+)" "${macros}")
  if(major STREQUAL "" OR minor STREQUAL "")
    message(FATAL_ERROR "circle-area: the C library is not glibc, so the notices of the static "
                        "program are not known: configure with -DCIRCLE_AREA_STATIC=OFF")
  endif()
  set(glibc "${major}.${minor}")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(gcc "${CMAKE_CXX_COMPILER_VERSION}")
  else()
    # Another compiler links GCC's runtime too; its headers give the release.
    circle_area_macros(macros cstddef)
    circle_area_match(gcc "#define _GLIBCXX_RELEASE ([0-9]+)" "${macros}")
  endif()
  circle_area_source(glibc_source libc.a "https://ftp.gnu.org/gnu/glibc/glibc-${glibc}.tar.xz")
  circle_area_source(gcc_source libstdc++.a "https://gcc.gnu.org/releases.html (GCC ${gcc})")

  set(notices "${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES")
  file(WRITE "${notices}" "\
${PROJECT_NAME} ${PROJECT_VERSION} for ${CMAKE_SYSTEM_PROCESSOR} is one statically linked program.
Its own code is under the MIT licence (LICENSE). Linked into it are these libraries, each under
its own licence, whose text is beside this file:

- the GNU C Library (glibc) ${glibc}: LGPL-2.1-or-later (LGPL-2.1-or-later.txt);
- the GNU C++ Library (libstdc++) and the GCC low-level runtime library (libgcc) of GCC ${gcc}:
  GPL-3.0-or-later WITH GCC-exception-3.1 (GPL-3.0-or-later.txt, GCC-exception-3.1.txt).

Their corresponding source:

glibc ${glibc}:
${glibc_source}

libstdc++ and libgcc of GCC ${gcc}:
${gcc_source}

Under the LGPL you may relink the program with a modified glibc: its own source is the
source archive ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz, whose build links it the same way.
")
  set(${result} "${notices}" "${PROJECT_SOURCE_DIR}/LICENSES/LGPL-2.1-or-later.txt"
                "${PROJECT_SOURCE_DIR}/LICENSES/GPL-3.0-or-later.txt"
                "${PROJECT_SOURCE_DIR}/LICENSES/GCC-exception-3.1.txt" PARENT_SCOPE)
endfunction()
