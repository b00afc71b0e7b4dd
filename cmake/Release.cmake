# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# The whole release in one command, from the top of the source tree:
#   cmake -P cmake/Release.cmake
# For the Release preset and each cross preset of CMakePresets.json, it configures and builds the
# preset's tree and makes its binary archive and bill (the package target); then the source
# archive (package_source). It writes them, with one SHA256SUMS over them all, into
# build-release-files/, which it replaces whole only once every step has passed: a failure names
# its step and leaves no half-made release. Each step prints one line, with its time. The bytes
# are those of the package targets, so the release is the same wherever it is made.
cmake_minimum_required(VERSION 3.22)

get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(trees "${source}/build-$ENV{CIRCLE_AREA_TREES}")
set(out "${trees}release-files")
set(partial "${out}.partial")
file(REMOVE_RECURSE "${partial}")
file(MAKE_DIRECTORY "${partial}")

# The presets whose programs the release holds: Release, then each cross build's.
file(READ "${source}/CMakePresets.json" presets_json)
string(JSON count LENGTH "${presets_json}" configurePresets)
set(presets release)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${presets_json}" configurePresets ${index} name)
  string(JSON toolchain ERROR_VARIABLE none GET "${presets_json}" configurePresets ${index}
         toolchainFile)
  if(none STREQUAL "NOTFOUND")
    list(APPEND presets "${name}")
  endif()
endforeach()

string(TIMESTAMP began "%s")
# Ends the release at the preset's step, saying why, with nothing of it left behind.
function(stop preset why)
  file(REMOVE_RECURSE "${partial}")
  # A leading blank keeps CMake from folding the line.
  message(FATAL_ERROR " circle-area release failed at ${preset}: ${why}, nothing written to "
                      "${out}")
endfunction()

# Runs one step of the release; on failure shows its output and stops, naming the step.
function(step preset what)
  string(TIMESTAMP started "%s")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${source}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(TIMESTAMP ended "%s")
  math(EXPR seconds "${ended} - ${started}")
  if(NOT status EQUAL 0)
    message("${output}")
    stop(${preset} "${what} (${seconds} s)")
  endif()
  message("circle-area release: ${preset}: ${what} (${seconds} s)")
endfunction()

# Copies into the release the files that the tree's SHA256SUMS lists; a name already there must
# have the same checksum (each tree lists the source archive too).
set(sums "")
function(gather preset tree)
  file(STRINGS "${tree}/SHA256SUMS" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([0-9a-f]+)  (.*)$" "\\1" sum "${line}")
    string(REGEX REPLACE "^([0-9a-f]+)  (.*)$" "\\2" name "${line}")
    if(EXISTS "${partial}/${name}")
      file(SHA256 "${partial}/${name}" had)
      if(NOT had STREQUAL sum)
        stop(${preset} "${name} is not the one another tree made")
      endif()
      continue()
    endif()
    file(SHA256 "${tree}/${name}" now)
    if(NOT now STREQUAL sum)
      stop(${preset} "${tree}/${name} is not what its SHA256SUMS says")
    endif()
    file(COPY_FILE "${tree}/${name}" "${partial}/${name}")
    list(APPEND sums "${name}|${sum}")
  endforeach()
  set(sums "${sums}" PARENT_SCOPE)
endfunction()

foreach(preset IN LISTS presets)
  step(${preset} configure "${CMAKE_COMMAND}" --preset ${preset})
  set(targets package)
  if(preset STREQUAL "release")
    list(APPEND targets package_source)
  endif()
  foreach(target IN LISTS targets)
    step(${preset} ${target} "${CMAKE_COMMAND}" --build --preset ${preset} --target ${target})
  endforeach()
  gather(${preset} "${trees}${preset}")
endforeach()

# One SHA256SUMS over the whole release, in the order of the names, as sha256sum writes it.
list(SORT sums)
set(text "")
foreach(entry IN LISTS sums)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 sum)
  string(APPEND text "${sum}  ${name}\n")
endforeach()
file(WRITE "${partial}/SHA256SUMS" "${text}")
file(REMOVE_RECURSE "${out}")
file(RENAME "${partial}" "${out}")
string(TIMESTAMP ended "%s")
math(EXPR seconds "${ended} - ${began}")
list(LENGTH sums files)
message("circle-area release: ${files} files and SHA256SUMS in ${out} (${seconds} s)")
