# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# Settings shared by the program and its tests, carried by one interface target.
add_library(circle_area_options INTERFACE)

set(CIRCLE_AREA_COMMON_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Wnon-virtual-dtor
    -Woverloaded-virtual -Wcast-align -Wnull-dereference -Wunused)
set(CIRCLE_AREA_GCC_WARNINGS
    -Wduplicated-cond -Wduplicated-branches -Wlogical-op -Wuseless-cast -Wmisleading-indentation)

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(circle_area_options INTERFACE
                         ${CIRCLE_AREA_COMMON_WARNINGS} ${CIRCLE_AREA_GCC_WARNINGS})
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(circle_area_options INTERFACE ${CIRCLE_AREA_COMMON_WARNINGS})
else()
  message(STATUS "circle-area: no warning list for ${CMAKE_CXX_COMPILER_ID}")
endif()

# The same bytes from any checkout and build path, whatever flags the user adds (-g included):
# both paths are mapped out of debug information and macros. Where the build tree lies inside
# the source tree, the later option, the build tree's, is the one that applies.
target_compile_options(circle_area_options INTERFACE "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                       "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")

if(CIRCLE_AREA_WARNINGS_AS_ERRORS)
  target_compile_options(circle_area_options INTERFACE -Werror)
endif()

if(CIRCLE_AREA_SANITIZE)
  # No recovery: the first finding ends the run with a failure.
  set(CIRCLE_AREA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all
                                  -fno-omit-frame-pointer)
  target_compile_options(circle_area_options INTERFACE ${CIRCLE_AREA_SANITIZER_FLAGS})
  target_link_options(circle_area_options INTERFACE ${CIRCLE_AREA_SANITIZER_FLAGS})
endif()
