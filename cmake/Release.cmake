# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# The whole release in one command, from the top of the source tree:
#   cmake [-DCIRCLE_AREA_SIGNING_KEY=KEY] -P cmake/Release.cmake
# For the Release preset, and the cross preset for each architecture of cmake/arch/, it configures
# and builds the preset in a tree of the release's own, made fresh (build-release-NAME), and makes
# its binary archive and bill (the package target); then the source archive (package_source). Before
# it publishes, it checks what it packed as a distribution would: the source archive unpacked into a
# read-only directory, built outside it, its suite run, an install staged and uninstalled with
# nothing left, and the archives made again there, the same bytes. It writes the archives, the
# bills, a buildinfo file naming the commit, the time and each tool's package and version, and one
# SHA256SUMS over them all into build-release-files/; with a key (as gpg --local-user takes it),
# also the armoured detached signatures of the source archive and of SHA256SUMS, listed nowhere
# else. It replaces that directory whole only once every step has passed: a failure names its step
# and leaves the last release as it was. Each step says "step K/N: NAME" as it starts. It runs in an
# environment of its own, made from a few of the caller's variables.
cmake_minimum_required(VERSION 3.22)
include("${CMAKE_CURRENT_LIST_DIR}/Fail.cmake")

# The release runs in an environment it makes, not the caller's: only the variables it names,
# none of which changes a byte (where the tools are, the home and temporary directories, how many
# jobs a build runs, where the release's trees go), and LANG=C. Any other variable, a tool's flags
# or search paths (CXXFLAGS, MAKEFLAGS, CPATH, TAR_OPTIONS, ...) or one of no tool's, never
# reaches a build, the gate or a check. The script runs itself again in that environment, with
# the caller's options; gpg alone is given the caller's GNUPGHOME, to find the signing key.
if(NOT CIRCLE_AREA_RELEASE_OWN_ENVIRONMENT)
  # A written offer named from where the caller is: the release's steps run elsewhere.
  if(CIRCLE_AREA_SOURCE_OFFER)
    get_filename_component(CIRCLE_AREA_SOURCE_OFFER "${CIRCLE_AREA_SOURCE_OFFER}" ABSOLUTE)
  endif()
  set(kept "")
  foreach(variable PATH HOME TMPDIR CMAKE_BUILD_PARALLEL_LEVEL CIRCLE_AREA_TREES)
    if(DEFINED ENV{${variable}})
      list(APPEND kept "${variable}=$ENV{${variable}}")
    endif()
  endforeach()
  set(options "")
  foreach(option CIRCLE_AREA_SIGNING_KEY CIRCLE_AREA_SOURCE_OFFER CIRCLE_AREA_RELEASE_STRICT)
    if(DEFINED ${option})
      list(APPEND options "-D${option}=${${option}}")
    endif()
  endforeach()
  if(DEFINED ENV{GNUPGHOME})
    list(APPEND options "-DCIRCLE_AREA_GNUPGHOME=$ENV{GNUPGHOME}")
  endif()
  message("circle-area release: in an environment of its own: PATH HOME TMPDIR "
          "CMAKE_BUILD_PARALLEL_LEVEL CIRCLE_AREA_TREES as given, LANG=C, and nothing else")
  execute_process(COMMAND env -i ${kept} LANG=C "${CMAKE_COMMAND}"
                          -DCIRCLE_AREA_RELEASE_OWN_ENVIRONMENT=ON ${options}
                          -P "${CMAKE_CURRENT_LIST_FILE}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    # The release in its own environment has said why, as its first line on standard error.
    message(FATAL_ERROR "circle-area: the release failed, for the reason above")
  endif()
  return()
endif()

get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(trees "${source}/build-$ENV{CIRCLE_AREA_TREES}")
set(out "${trees}release-files")
set(partial "${out}.partial")
# The release's own trees, whatever a developer's build-PRESET holds or was configured with.
set(ENV{CIRCLE_AREA_TREES} "$ENV{CIRCLE_AREA_TREES}release-")
set(own "${trees}release-")
set(gate "${own}gate")
set(ENV{LC_ALL} C)

# The builds whose programs the release holds: the Release preset's, then the cross preset's for
# each architecture of cmake/arch/ that names a qemu, in the tree of its name.
include("${source}/cmake/CrossArches.cmake")
circle_area_cross_arches(cross)
set(presets release ${cross})
# The command that runs CMake with the preset of the build `preset` names: the cross preset, with
# its architecture, for any but the Release build.
function(preset_command result preset)
  if(preset STREQUAL "release")
    set(${result} "${CMAKE_COMMAND}" PARENT_SCOPE)
  else()
    set(${result} "${CMAKE_COMMAND}" -E env "CIRCLE_AREA_ARCH=${preset}" "${CMAKE_COMMAND}"
        PARENT_SCOPE)
  endif()
endfunction()
file(STRINGS "${source}/CMakeLists.txt" project REGEX "^project\\(circle-area VERSION ")
string(REGEX REPLACE "^project\\(circle-area VERSION ([0-9.]+) .*" "\\1" version "${project}")
set(name "circle-area-${version}")
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)

# Every step, counted before the first starts: each preset's configure and package, the source
# archive, the LGPL sources, the gate's seven, the buildinfo and the signatures.
list(LENGTH presets preset_count)
math(EXPR steps "${preset_count} * 2 + 1 + 1 + 7 + 2")
set(done 0)

string(TIMESTAMP began "%s")
# Ends the release at the preset's step, saying why, with nothing of it left behind.
function(stop preset why)
  file(REMOVE_RECURSE "${partial}")
  circle_area_fail("circle-area release failed at ${preset}: ${why}, nothing written to "
                   "${out}")
endfunction()

# Says that the next step starts, as "step K/N: PRESET: WHAT".
macro(starting preset what)
  math(EXPR done "${done} + 1")
  message("circle-area release: step ${done}/${steps}: ${preset}: ${what}")
endmacro()

# Runs one step of the release; on failure shows its output and stops, naming the step.
function(step preset what)
  starting(${preset} "${what}")
  set(done ${done} PARENT_SCOPE)
  string(TIMESTAMP started "%s")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${source}" RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(TIMESTAMP ended "%s")
  math(EXPR seconds "${ended} - ${started}")
  if(NOT status EQUAL 0)
    message("${output}")
    stop(${preset} "${what} (${seconds} s)")
  endif()
endfunction()

# Copies into the release the files that the tree's SHA256SUMS lists; a name already there must
# have the same checksum (each tree lists the source archive too).
set(sums "")
function(gather preset tree)
  file(STRINGS "${tree}/SHA256SUMS" lines)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([0-9a-f]+)  (.*)$" "\\1" sum "${line}")
    string(REGEX REPLACE "^([0-9a-f]+)  (.*)$" "\\2" file_name "${line}")
    if(EXISTS "${partial}/${file_name}")
      file(SHA256 "${partial}/${file_name}" had)
      if(NOT had STREQUAL sum)
        stop(${preset} "${file_name} is not the one another tree made")
      endif()
      continue()
    endif()
    file(SHA256 "${tree}/${file_name}" now)
    if(NOT now STREQUAL sum)
      stop(${preset} "${tree}/${file_name} is not what its SHA256SUMS says")
    endif()
    file(COPY_FILE "${tree}/${file_name}" "${partial}/${file_name}")
    list(APPEND sums "${file_name}|${sum}")
  endforeach()
  set(sums "${sums}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${partial}")
file(MAKE_DIRECTORY "${partial}")
# The releaser's written offer, which every program's notices carry, and the gate's too.
set(offer_option "")
if(CIRCLE_AREA_SOURCE_OFFER)
  set(offer_option "-DCIRCLE_AREA_SOURCE_OFFER=${CIRCLE_AREA_SOURCE_OFFER}")
endif()
foreach(preset IN LISTS presets)
  # Fresh, so that nothing a tree was configured with before reaches the bytes.
  file(REMOVE_RECURSE "${own}${preset}")
  preset_command(command ${preset})
  set(named ${preset})
  set(targets package)
  if(preset STREQUAL "release")
    list(APPEND targets package_source)
  else()
    set(named cross)
  endif()
  step(${preset} configure ${command} --preset ${named} ${offer_option})
  foreach(target IN LISTS targets)
    step(${preset} ${target} ${command} --build --preset ${named} --target ${target})
  endforeach()
  gather(${preset} "${own}${preset}")
endforeach()

# The corresponding source of what the programs link under the LGPL, carried beside them.
set(lgpl "${name}-lgpl-sources")
# The trees joined by "|": a list's ";" would split the argument.
set(trees_linked "")
foreach(preset IN LISTS presets)
  string(APPEND trees_linked "|${own}${preset}")
endforeach()
string(SUBSTRING "${trees_linked}" 1 -1 trees_linked)
execute_process(COMMAND tar -xzOf "${partial}/${name}.tar.gz" "${name}/.source-release"
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX MATCH "^commit ([0-9a-f]+)\ntime ([0-9]+)\n" ignored "${listing}")
set(commit "${CMAKE_MATCH_1}")
set(epoch "${CMAKE_MATCH_2}")
if(NOT status EQUAL 0 OR epoch STREQUAL "")
  stop(release "the source archive holds no .source-release to date the release by")
endif()
step(release "the sources of the parts under the LGPL" "${CMAKE_COMMAND}"
     "-DTREES=${trees_linked}" "-DOUT=${partial}" "-DNAME=${lgpl}" "-DEPOCH=${epoch}"
     "-DWORK=${own}lgpl-sources" "-DOFFER=${CIRCLE_AREA_SOURCE_OFFER}"
     "-DSTRICT=${CIRCLE_AREA_RELEASE_STRICT}" -P "${CMAKE_CURRENT_LIST_DIR}/LgplSources.cmake")
file(STRINGS "${partial}/${lgpl}.txt" missing REGEX ": missing: ")
list(TRANSFORM missing REPLACE "^- ([^ ]+) ([^:]+): missing: .*" "\\1 \\2")
list(JOIN missing ", " missing)
foreach(file_name "${lgpl}.tar" "${lgpl}.txt")
  file(SHA256 "${partial}/${file_name}" sum)
  list(APPEND sums "${file_name}|${sum}")
endforeach()

# Stops unless the unpacked source archive holds exactly the files of the commit it names, and
# .source-release: the commit's, from git where the release runs in its checkout, or else from
# the .source-release of the source archive the release runs in.
function(expect_commit_files)
  starting(gate "the source archive's files against the commit's")
  set(done ${done} PARENT_SCOPE)
  find_program(git_program git)
  set(status 1)
  if(git_program AND EXISTS "${source}/.git")
    execute_process(COMMAND "${git_program}" -C "${source}" -c core.quotePath=false ls-tree -r
                            --name-only "${commit}"
                    OUTPUT_VARIABLE wanted RESULT_VARIABLE status ERROR_QUIET)
    string(REPLACE "\n" ";" wanted "${wanted}")
  endif()
  if(NOT status EQUAL 0)
    file(STRINGS "${source}/.source-release" wanted REGEX "^[0-7]+ [0-9a-f]+ ")
    list(TRANSFORM wanted REPLACE "^[0-7]+ [0-9a-f]+ " "")
  endif()
  list(APPEND wanted .source-release)
  list(FILTER wanted EXCLUDE REGEX "^$")
  file(GLOB_RECURSE held LIST_DIRECTORIES false RELATIVE "${unpacked}" "${unpacked}/*")
  list(SORT wanted)
  list(SORT held)
  if(NOT held STREQUAL wanted)
    set(missing ${wanted})
    list(REMOVE_ITEM missing ${held})
    set(extra ${held})
    list(REMOVE_ITEM extra ${wanted})
    list(JOIN missing " " missing)
    list(JOIN extra " " extra)
    stop(gate "the source archive does not hold exactly the commit's files (missing: "
         "${missing}; not the commit's: ${extra})")
  endif()
endfunction()

# The gate: what was packed, built and checked as a distribution builds it.
string(TIMESTAMP gate_began "%s")
# A gate that stopped left its source read-only: writable again, so that it can go.
if(EXISTS "${gate}")
  execute_process(COMMAND chmod -R u+w "${gate}")
endif()
file(REMOVE_RECURSE "${gate}")
file(MAKE_DIRECTORY "${gate}/source")
starting(gate "unpack the source archive into a read-only directory")
execute_process(COMMAND tar -xzf "${partial}/${name}.tar.gz" -C "${gate}/source"
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0 OR NOT EXISTS "${gate}/source/${name}/CMakeLists.txt")
  stop(gate "the source archive did not unpack: ${error}")
endif()
set(unpacked "${gate}/source/${name}")
expect_commit_files()
execute_process(COMMAND chmod -R a-w "${gate}/source" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  stop(gate "could not make ${gate}/source read-only")
endif()
step(gate "configure outside it" "${CMAKE_COMMAND}" -S "${unpacked}" -B "${gate}/build"
     -DCMAKE_BUILD_TYPE=Release ${offer_option})
step(gate build "${CMAKE_COMMAND}" --build "${gate}/build" --parallel ${cores})
step(gate "the suite" ctest --test-dir "${gate}/build" --output-on-failure --no-tests=error
     -j ${cores})
starting(gate "a staged install and its uninstall, leaving nothing")
set(ENV{DESTDIR} "${gate}/stage")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${gate}/build" --prefix /usr
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(status EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${gate}/build" --target uninstall
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()
unset(ENV{DESTDIR})
if(NOT status EQUAL 0)
  message("${output}")
  stop(gate "the staged install or its uninstall failed")
endif()
if(EXISTS "${gate}/stage")
  execute_process(COMMAND find "${gate}/stage" -mindepth 1 OUTPUT_VARIABLE left)
  if(NOT left STREQUAL "")
    string(REPLACE "\n" " " left "${left}")
    stop(gate "the uninstall left ${left}")
  endif()
endif()
step(gate "the archives again" "${CMAKE_COMMAND}" --build "${gate}/build" --target package
     package_source)
file(READ "${gate}/build/SHA256SUMS" again)
file(READ "${own}release/SHA256SUMS" first)
if(NOT again STREQUAL first)
  # The tree goes with the failed release: the message carries the lines that differ.
  string(REPLACE "\n" ";" again_lines "${again}")
  string(REPLACE "\n" ";" first_lines "${first}")
  set(differing ${again_lines})
  list(REMOVE_ITEM differing ${first_lines})
  list(JOIN differing "; " differing)
  stop(gate "the archives made again from the source archive (${gate}/build/SHA256SUMS) differ "
       "from the release's (${own}release/SHA256SUMS): made again, ${differing}")
endif()
execute_process(COMMAND chmod -R u+w "${gate}/source")
string(TIMESTAMP gate_ended "%s")
math(EXPR gate_seconds "${gate_ended} - ${gate_began}")

# Sets `result` to the Debian packages that hold the files given, asking dpkg once for them all;
# stops, naming it, where none holds one. Under a merged /usr, dpkg knows /bin/gzip by the name
# its package gave it.
function(packages_of result)
  execute_process(COMMAND dpkg-query --search ${ARGN} OUTPUT_VARIABLE found ERROR_QUIET)
  string(REPLACE "\n" ";" found "${found}")
  list(FILTER found INCLUDE REGEX "^[^ ].*: /")
  list(FILTER found EXCLUDE REGEX "^diversion ")
  set(packages "")
  set(known "")
  foreach(line IN LISTS found)
    # "libc6-dev:amd64, other: /path": the packages, each without its architecture.
    string(REGEX REPLACE "^(.*): (/.*)$" "\\1" holders "${line}")
    string(REGEX REPLACE "^(.*): (/.*)$" "\\2" path "${line}")
    string(REPLACE ", " ";" holders "${holders}")
    list(TRANSFORM holders REPLACE ":[^:]*$" "")
    list(APPEND packages ${holders})
    list(APPEND known "${path}")
  endforeach()
  foreach(path IN LISTS ARGN)
    if(path IN_LIST known)
      continue()
    endif()
    set(status 1)
    if(path MATCHES "^/usr(/s?bin/.*|/lib[^/]*/.*)$")
      execute_process(COMMAND dpkg-query --search "${CMAKE_MATCH_1}" OUTPUT_VARIABLE holders
                      RESULT_VARIABLE status ERROR_QUIET)
    endif()
    if(NOT status EQUAL 0)
      stop(release "the buildinfo: no Debian package holds ${path}")
    endif()
    string(REGEX REPLACE ":.*" "" holders "${holders}")
    string(REPLACE ", " ";" holders "${holders}")
    list(APPEND packages ${holders})
  endforeach()
  set(${result} "${packages}" PARENT_SCOPE)
endfunction()

# The buildinfo: enough to make the same bytes again. Each tool is named by the Debian package
# that holds the file used, and its version, as dpkg knows them.
starting(release "the buildinfo")
set(tools "")
foreach(preset IN LISTS presets)
  # The linker, strip, tar, gzip and the qemu that ran the configure checks, as the cache has
  # them; the compiler as CMake found it, which a toolchain file leaves out of the cache.
  file(STRINGS "${own}${preset}/CMakeCache.txt" cache
       REGEX "^(CMAKE_LINKER|CMAKE_STRIP|CIRCLE_AREA_TAR|CIRCLE_AREA_GZIP|CIRCLE_AREA_QEMU_[a-z0-9_]+):")
  file(GLOB found_compiler "${own}${preset}/CMakeFiles/*/CMakeCXXCompiler.cmake")
  file(STRINGS "${found_compiler}" compiler REGEX "^set\\(CMAKE_CXX_COMPILER \"")
  string(REGEX REPLACE "^set\\(CMAKE_CXX_COMPILER \"([^\"]*)\"\\)$" "\\1" compiler "${compiler}")
  if(NOT IS_ABSOLUTE "${compiler}")
    stop(release "the buildinfo: no compiler found in ${own}${preset}")
  endif()
  list(APPEND tools "${compiler}")
  foreach(entry IN LISTS cache)
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    if(IS_ABSOLUTE "${path}")
      list(APPEND tools "${path}")
    endif()
  endforeach()
  foreach(library libc.a libstdc++.a libgcc.a crt1.o)
    execute_process(COMMAND "${compiler}" -print-file-name=${library} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${path}")
      list(APPEND tools "${path}")
    endif()
  endforeach()
  # The compiler's own programs and plugin, which run for every compile and link.
  foreach(program cc1plus collect2 lto-wrapper as ld)
    execute_process(COMMAND "${compiler}" -print-prog-name=${program} OUTPUT_VARIABLE path
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND tools "${path}")
  endforeach()
  execute_process(COMMAND "${compiler}" -print-file-name=liblto_plugin.so OUTPUT_VARIABLE path
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  list(APPEND tools "${path}")
  # Every header the program's compile read, from the compiler's own dependency output.
  file(READ "${own}${preset}/CMakeFiles/circle-area.dir/main.cpp.o.d" depends)
  string(REGEX MATCHALL "/[^ \\\n]+" headers "${depends}")
  foreach(header IN LISTS headers)
    string(FIND "${header}" "${source}/" in_source)
    if(NOT in_source EQUAL 0 AND NOT header MATCHES "[.]o:?$")
      list(APPEND tools "${header}")
    endif()
  endforeach()
  file(STRINGS "${own}${preset}/CMakeCache.txt" make REGEX "^CMAKE_MAKE_PROGRAM:")
  string(REGEX REPLACE "^[^=]*=" "" make "${make}")
  list(APPEND tools "${make}")
endforeach()
list(APPEND tools "${CMAKE_COMMAND}")
list(FILTER tools INCLUDE REGEX "^/")
set(packages "")
set(real_paths "")
foreach(tool IN LISTS tools)
  file(REAL_PATH "${tool}" real)
  list(APPEND real_paths "${real}")
endforeach()
list(REMOVE_DUPLICATES real_paths)
packages_of(packages ${real_paths})
list(REMOVE_DUPLICATES packages)
list(SORT packages)
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP date "%Y-%m-%dT%H:%M:%SZ" UTC)
unset(ENV{SOURCE_DATE_EPOCH})
set(text "Format: circle-area buildinfo 1\nSource: circle-area\nVersion: ${version}\n")
string(APPEND text "Commit: ${commit}\nDate: ${date}\nSource-Date-Epoch: ${epoch}\n")
string(APPEND text "Builds: ${presets}\n")
if(NOT missing STREQUAL "")
  string(APPEND text "LGPL-Sources-Missing: ${missing}\n")
endif()
string(APPEND text "Tools:\n")
string(REPLACE ";" " " text "${text}")
foreach(package IN LISTS packages)
  execute_process(COMMAND dpkg-query --show --showformat "\${Package} (= \${Version})"
                          "${package}" OUTPUT_VARIABLE shown RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    stop(release "the buildinfo: dpkg knows no ${package}")
  endif()
  string(APPEND text " ${shown}\n")
endforeach()
file(WRITE "${partial}/${name}.buildinfo" "${text}")
file(SHA256 "${partial}/${name}.buildinfo" sum)
list(APPEND sums "${name}.buildinfo|${sum}")

# One SHA256SUMS over the whole release, in the order of the names, as sha256sum writes it.
list(SORT sums)
set(text "")
foreach(entry IN LISTS sums)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 file_name)
  list(GET fields 1 sum)
  string(APPEND text "${sum}  ${file_name}\n")
endforeach()
file(WRITE "${partial}/SHA256SUMS" "${text}")

# The signatures, beside what they sign and listed nowhere else.
if(DEFINED CIRCLE_AREA_SIGNING_KEY AND NOT CIRCLE_AREA_SIGNING_KEY STREQUAL "")
  starting(release "the signatures, with ${CIRCLE_AREA_SIGNING_KEY}")
  foreach(signed "${name}.tar.gz" SHA256SUMS)
    set(keyring "")
    if(DEFINED CIRCLE_AREA_GNUPGHOME)
      set(keyring "GNUPGHOME=${CIRCLE_AREA_GNUPGHOME}")
    endif()
    execute_process(COMMAND env ${keyring} gpg --batch --yes --armor --local-user
                            "${CIRCLE_AREA_SIGNING_KEY}"
                            --output "${partial}/${signed}.asc" --detach-sign "${partial}/${signed}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      message("${output}")
      stop(release "signing ${signed} with ${CIRCLE_AREA_SIGNING_KEY}")
    endif()
  endforeach()
  set(signed "signed with ${CIRCLE_AREA_SIGNING_KEY}")
else()
  starting(release "no signatures")
  message("circle-area release: unsigned: no CIRCLE_AREA_SIGNING_KEY was given")
  set(signed "unsigned")
endif()

file(REMOVE_RECURSE "${out}")
file(RENAME "${partial}" "${out}")
string(TIMESTAMP ended "%s")
math(EXPR seconds "${ended} - ${began}")
list(LENGTH sums files)
set(sources_said "")
if(NOT missing STREQUAL "")
  set(sources_said "; the sources of parts under the LGPL missing: ${missing} (see ${lgpl}.txt)")
endif()
message("circle-area release: ${files} files and SHA256SUMS in ${out}, ${signed} (${seconds} s, "
        "the gate ${gate_seconds} s of them)${sources_said}")
