# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# How the program is linked and hardened. A Release program is linked statically: one
# self-contained file that starts several times faster (no dynamic loader, no symbol look-ups in
# libstdc++). With CIRCLE_AREA_HARDEN it is also hardened as distributions build programs:
# position independent, full RELRO, a non-executable stack, stack protector, control-flow
# landing pads and fortified calls. Each capability is checked; what the toolchain lacks is
# given up with one line that says so, and the build goes on with the best it can do.
#
# Each property the tests read from the program has its rule here: its circle_area_shows() line
# says how the program shows it, and the check that gives it up sets CIRCLE_AREA_WITHOUT_<NAME>
# to the reason. circle_area_link(target) writes both, with the program's path and launcher, to
# <build>/circle-area-facts.cmake, from which tests/ makes one test a property.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
include(CheckLinkerFlag)

set(CIRCLE_AREA_CHECK_PROGRAM "#include <iostream>\nint main() { std::cout << 1.5 << std::endl; }")

# Build types compare without regard to case, as CMake's $<CONFIG:...> does.
string(TOUPPER "${CMAKE_BUILD_TYPE}" CIRCLE_AREA_BUILD_TYPE)

# What each architecture needs and shows, in GNU binutils' words, is in its file,
# cmake/arch/NAME.cmake: the one whose processor (or one of its other names) is the build's.
# POWER, IBM Z and MIPS have no landing pads, and GCC has no option for RISC-V's (Zicfilp).
function(circle_area_architecture_file result)
  file(GLOB files "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/arch/*.cmake")
  foreach(file IN LISTS files)
    unset(CIRCLE_AREA_ARCH_ALIASES)
    include("${file}")
    set(names "${CIRCLE_AREA_ARCH_PROCESSOR}")
    if(CIRCLE_AREA_ARCH_ALIASES)
      string(APPEND names "|${CIRCLE_AREA_ARCH_ALIASES}")
    endif()
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(${names})$")
      set(${result} "${file}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()
set(CIRCLE_AREA_CONTROL_FLOW "")
circle_area_architecture_file(architecture)
if(architecture)
  include("${architecture}")
  get_filename_component(CIRCLE_AREA_ARCHITECTURE "${architecture}" NAME_WE)
else()
  set(CIRCLE_AREA_ARCHITECTURE "${CMAKE_SYSTEM_PROCESSOR}")
endif()
unset(architecture)

# How the program shows each property: the binutils tool and its options, a CMake regular
# expression its output must match and, optionally, one it must not.
set(CIRCLE_AREA_PROPERTIES "")
macro(circle_area_shows property tool options pass)
  list(APPEND CIRCLE_AREA_PROPERTIES ${property})
  set(CIRCLE_AREA_${property}_COMMAND ${tool} --wide ${options})
  set(CIRCLE_AREA_${property}_PASS "${pass}")
  set(CIRCLE_AREA_${property}_FAIL "${ARGN}")
  set(CIRCLE_AREA_WITHOUT_${property} "")
endmacro()
set(line "[^\n]*") # the rest of a line
set(main --disassemble=main --no-show-raw-insn)
circle_area_shows(MACHINE READELF --file-header "Machine:${line}${CIRCLE_AREA_SHOWS_MACHINE}")
circle_area_shows(PIE READELF --file-header "Type: +DYN")
circle_area_shows(RELRO READELF --program-headers "GNU_RELRO")
circle_area_shows(BIND_NOW READELF --dynamic "[(]FLAGS(_1)?[)]${line}NOW")
circle_area_shows(NOEXECSTACK READELF --program-headers "GNU_STACK${line} RW " "GNU_STACK${line}RWE")
circle_area_shows(STATIC READELF "--program-headers;--dynamic" "LOAD" "INTERP|[(]NEEDED[)]")
circle_area_shows(CANARY OBJDUMP "${main};${CIRCLE_AREA_SHOWS_CANARY_OPTIONS}"
                  "${CIRCLE_AREA_SHOWS_CANARY}")
circle_area_shows(LANDING_PADS OBJDUMP "${main}" "<main>:\n${line}${CIRCLE_AREA_SHOWS_LANDING_PAD}")
if(CIRCLE_AREA_SHOWS_RETURN_SIGNING)
  circle_area_shows(RETURN_SIGNING OBJDUMP "${main}" "<main>:\n${line}${CIRCLE_AREA_SHOWS_RETURN_SIGNING}")
endif()
circle_area_shows(CONTROL_FLOW_NOTE READELF --notes "${CIRCLE_AREA_SHOWS_NOTE}")
# The object of the program's own code, relative to the tree: in the facts, for CI's checks that
# build it again without a property.
set(CIRCLE_AREA_OWN_OBJECT "CMakeFiles/circle-area.dir/main.cpp${CMAKE_CXX_OUTPUT_EXTENSION}")
# The same note in the object of the program's own code, read from that object: where the link
# leaves the program's note out (start files or libraries unmarked), this still shows what the
# compile gave main.cpp (on aarch64 BTI, which adds no instruction, as well as PAC).
if(CIRCLE_AREA_SHOWS_NOTE)
  circle_area_shows(OWN_CODE_NOTE READELF --notes "${CIRCLE_AREA_SHOWS_NOTE}")
  set(CIRCLE_AREA_OWN_CODE_NOTE_FILE "${CIRCLE_AREA_OWN_OBJECT}")
  if(CIRCLE_AREA_LTO)
    set(CIRCLE_AREA_WITHOUT_OWN_CODE_NOTE
        "with link-time optimisation main.cpp's object holds no code of its own to mark")
  endif()
endif()
unset(line)
unset(main)
if(NOT CIRCLE_AREA_SHOWS_MACHINE)
  foreach(property MACHINE CANARY)
    set(CIRCLE_AREA_WITHOUT_${property} "no patterns known for the architecture ${CIRCLE_AREA_ARCHITECTURE}")
  endforeach()
endif()

# Whether this machine runs the build's programs itself: a native build, or one a toolchain file
# (from the environment too) calls "cross" for this machine's own processor.
set(CIRCLE_AREA_RUNS_HERE OFF)
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_SYSTEM_PROCESSOR STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  set(CIRCLE_AREA_RUNS_HERE ON)
endif()

# Flags of the program and its tests alike.
add_library(circle_area_hardening INTERFACE)

# Stops configuring where a check that runs its program failed because nothing runs in the
# build tree (a file system mounted noexec): a plain static program, run the same way, shows it. A
# toolchain that lacks a capability is not to be told from a tree where no check can run.
function(circle_area_expect_checks_run)
  if(CIRCLE_AREA_CAN_LINK_STATIC_PIE AND CIRCLE_AREA_CAN_PACK_RELOCATIONS)
    return()
  endif()
  # Static, as the checks' programs are, which an emulator runs with no libraries of the target.
  unset(CMAKE_REQUIRED_FLAGS)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static)
  check_cxx_source_runs("${CIRCLE_AREA_CHECK_PROGRAM}" CIRCLE_AREA_CHECKS_RUN)
  if(NOT CIRCLE_AREA_CHECKS_RUN)
    # Checked again once programs run there: nothing these checks found holds.
    unset(CIRCLE_AREA_CHECKS_RUN CACHE)
    unset(CIRCLE_AREA_CAN_LINK_STATIC_PIE CACHE)
    unset(CIRCLE_AREA_CAN_PACK_RELOCATIONS CACHE)
    message(FATAL_ERROR "circle-area: a plain program the configure checks build cannot run in "
                        "${CMAKE_BINARY_DIR} (a file system mounted noexec?), so what this "
                        "toolchain can link cannot be told: configure a build tree where "
                        "programs run")
  endif()
endfunction()

# Adds a compile or link flag to the hardening if the toolchain takes it; otherwise says so and
# records `property`, if given, as missing. GNU ld only warns about a -z option it does not know,
# so link checks make every warning fatal.
function(circle_area_harden kind flag property)
  string(MAKE_C_IDENTIFIER "CIRCLE_AREA_TAKES${flag}" taken)
  if(kind STREQUAL "compile")
    check_cxx_compiler_flag("${flag}" ${taken})
  else()
    string(REPLACE "-Wl," "-Wl,--fatal-warnings," checked "${flag}")
    check_linker_flag(CXX "${checked}" ${taken})
  endif()
  if(${taken})
    if(kind STREQUAL "compile")
      target_compile_options(circle_area_hardening INTERFACE "${flag}")
    else()
      target_link_options(circle_area_hardening INTERFACE "${flag}")
    endif()
  else()
    message(STATUS "circle-area: ${flag} not supported: building without it")
    if(property)
      set(CIRCLE_AREA_WITHOUT_${property} "the toolchain does not take ${flag}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

if(CIRCLE_AREA_HARDEN)
  circle_area_harden(compile -fstack-protector-strong CANARY)
  circle_area_harden(compile -fstack-clash-protection "")
  if(CIRCLE_AREA_CONTROL_FLOW)
    circle_area_harden(compile ${CIRCLE_AREA_CONTROL_FLOW} LANDING_PADS)
  else()
    set(CIRCLE_AREA_WITHOUT_LANDING_PADS
        "${CIRCLE_AREA_ARCHITECTURE} has no control-flow landing pads that this compiler gives")
  endif()
  if(CIRCLE_AREA_WITHOUT_LANDING_PADS)
    set(CIRCLE_AREA_WITHOUT_CONTROL_FLOW_NOTE "${CIRCLE_AREA_WITHOUT_LANDING_PADS}")
    set(CIRCLE_AREA_WITHOUT_RETURN_SIGNING "${CIRCLE_AREA_WITHOUT_LANDING_PADS}")
    set(CIRCLE_AREA_WITHOUT_OWN_CODE_NOTE "${CIRCLE_AREA_WITHOUT_LANDING_PADS}")
  endif()
  circle_area_harden(link -Wl,-z,relro RELRO)
  circle_area_harden(link -Wl,-z,now BIND_NOW)
  circle_area_harden(link -Wl,-z,noexecstack NOEXECSTACK)
  target_compile_definitions(circle_area_hardening INTERFACE _GLIBCXX_ASSERTIONS)
  # Fortified calls need optimisation. The sanitizers check those calls themselves, and the
  # fortified wrappers would hide them from their interceptors.
  if(NOT CIRCLE_AREA_SANITIZE)
    target_compile_options(circle_area_hardening INTERFACE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3>)
  endif()
else()
  message(STATUS "circle-area: hardening turned off (CIRCLE_AREA_HARDEN=OFF)")
  foreach(property PIE RELRO BIND_NOW NOEXECSTACK CANARY LANDING_PADS RETURN_SIGNING
                   CONTROL_FLOW_NOTE OWN_CODE_NOTE)
    set(CIRCLE_AREA_WITHOUT_${property} "CIRCLE_AREA_HARDEN is OFF")
  endforeach()
endif()

# The linker keeps the control-flow GNU property only when every input object has it: links
# `link_options` with the report option and sets `result` to the unmarked objects, "" if none.
function(circle_area_unmarked_objects result link_options)
  set(source "${CMAKE_BINARY_DIR}/CMakeFiles/circle-area-unmarked.cpp")
  file(WRITE "${source}" "${CIRCLE_AREA_CHECK_PROGRAM}\n")
  try_compile(linked "${CMAKE_BINARY_DIR}/CMakeFiles/circle-area-unmarked" SOURCES "${source}"
              COMPILE_DEFINITIONS ${CIRCLE_AREA_CONTROL_FLOW} -fPIE
              LINK_OPTIONS ${link_options} ${CIRCLE_AREA_UNMARKED_REPORT}
              OUTPUT_VARIABLE output)
  set(objects "")
  string(REGEX MATCHALL "[^ \n:]+: warning: ${CIRCLE_AREA_UNMARKED_PATTERN}" lines "${output}")
  foreach(line IN LISTS lines)
    # ".../libc.a(errno.o): warning: ..." names the archive, "crti.o: warning" the object.
    string(REGEX REPLACE "\\(.*|: warning.*" "" path "${line}")
    get_filename_component(name "${path}" NAME)
    list(APPEND objects "${name}")
  endforeach()
  list(REMOVE_DUPLICATES objects)
  if(NOT linked)
    set(objects "(the check program did not link)")
  endif()
  list(JOIN objects ", " objects)
  set(${result} "${objects}" PARENT_SCOPE)
endfunction()

# Link-time optimisation for `target`, where CIRCLE_AREA_LTO asks for it and the toolchain has it.
function(circle_area_lto target)
  if(NOT CIRCLE_AREA_LTO)
    return()
  endif()
  include(CheckIPOSupported)
  check_ipo_supported(RESULT lto OUTPUT why LANGUAGES CXX)
  if(lto)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  else()
    string(REPLACE "\n" " " why "${why}")
    message(STATUS "circle-area: link-time optimisation not supported: building without it: ${why}")
  endif()
endfunction()

# Sets `result` to why the program is not linked statically, saying so, or to "" where it is.
function(circle_area_why_not_static result)
  # What the user's own flags (CXXFLAGS, LDFLAGS) ask of the link.
  string(JOIN " " given_flags ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${CIRCLE_AREA_BUILD_TYPE}}
         ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${CIRCLE_AREA_BUILD_TYPE}})
  string(REGEX MATCH "(^| )-fuse-ld=[^ ]*" other_linker "${given_flags}")
  string(REGEX REPLACE "^ ?-fuse-ld=" "" other_linker "${other_linker}")
  if(other_linker MATCHES "^(bfd|)$")
    set(other_linker "")
  endif()
  set(why "")
  if(NOT CIRCLE_AREA_STATIC)
    message(STATUS "circle-area: static linking turned off (CIRCLE_AREA_STATIC=OFF): linking dynamically")
    set(why "CIRCLE_AREA_STATIC is OFF")
  elseif(CIRCLE_AREA_SANITIZE)
    message(STATUS "circle-area: sanitizer builds are linked dynamically")
    set(why "sanitizer builds are linked dynamically")
  elseif(NOT other_linker STREQUAL "")
    # The notices of a static program are read from GNU ld's map of its link.
    message(STATUS "circle-area: the notices of a static program are read from GNU ld's map, and "
                   "-fuse-ld=${other_linker} links with another linker: linking dynamically")
    set(why "-fuse-ld=${other_linker}: a static link's notices need GNU ld")
  elseif(given_flags MATCHES "-fsanitize=")
    # A sanitizer's runtime is no library a static program's notices can cover.
    message(STATUS "circle-area: -fsanitize= in the flags given: sanitizer builds are linked "
                   "dynamically (CIRCLE_AREA_SANITIZE=ON builds with the project's own)")
    set(why "sanitizer builds are linked dynamically")
  elseif(NOT CIRCLE_AREA_BUILD_TYPE STREQUAL "RELEASE")
    # Other build types are for developers and distributions; the check below is of no use there.
    set(why "only the Release build is linked statically")
  else()
    # Setting CIRCLE_AREA_CAN_LINK_STATIC=OFF on the command line skips the check and forces
    # the fallback.
    set(CMAKE_REQUIRED_LINK_OPTIONS -static)
    check_cxx_source_compiles("${CIRCLE_AREA_CHECK_PROGRAM}" CIRCLE_AREA_CAN_LINK_STATIC)
    if(NOT CIRCLE_AREA_CAN_LINK_STATIC)
      message(STATUS "circle-area: this toolchain cannot link a static C++ program: linking dynamically")
      set(why "this toolchain cannot link a static C++ program")
    endif()
  endif()
  set(${result} "${why}" PARENT_SCOPE)
endfunction()

# The options of a static link of `target` into the list `options`, position independent where
# hardened and the toolchain can; `pie` is emptied, and the properties a fixed address lacks are
# set, where it cannot.
function(circle_area_static_options target options pie)
  # Unused sections of the static libraries are dropped: a smaller file and resident set.
  target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
  list(APPEND ${options} -Wl,--gc-sections)
  # The linker's map names each library member linked in, whose licence the notices carry.
  # Relative to the build tree, where both generators link (a target of the top directory):
  # CMake 3.25 escapes a `$` in an absolute build path wrongly in a link option.
  list(APPEND ${options} "-Wl,-Map=${target}.map" ${CIRCLE_AREA_SHOWS_LINK_OPTIONS})
  if(NOT CIRCLE_AREA_HARDEN)
    set(${options} ${${options}} -static PARENT_SCOPE)
    return()
  endif()
  # Run, not just linked: a static PIE relocates itself, and a libc that cannot would crash.
  # Under an emulator (CMAKE_CROSSCOMPILING_EMULATOR) the checks run there.
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_runs("${CIRCLE_AREA_CHECK_PROGRAM}" CIRCLE_AREA_CAN_LINK_STATIC_PIE)
  # Packed relative relocations cut the start-up cost of a static PIE by about a third. A
  # linker that does not know them only warns, so warnings are fatal here.
  list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -Wl,--fatal-warnings,-z,pack-relative-relocs)
  check_cxx_source_runs("${CIRCLE_AREA_CHECK_PROGRAM}" CIRCLE_AREA_CAN_PACK_RELOCATIONS)
  circle_area_expect_checks_run()
  if(NOT CIRCLE_AREA_CAN_LINK_STATIC_PIE)
    message(STATUS "circle-area: static PIE not supported: linking static, not position independent")
    set(CIRCLE_AREA_WITHOUT_PIE "static PIE not supported by this toolchain" PARENT_SCOPE)
    set(CIRCLE_AREA_WITHOUT_BIND_NOW "a static program at a fixed address binds nothing at run time"
        PARENT_SCOPE)
    set(${pie} "" PARENT_SCOPE)
    list(APPEND ${options} -static)
  elseif(CIRCLE_AREA_CAN_PACK_RELOCATIONS)
    list(APPEND ${options} -static-pie -Wl,-z,pack-relative-relocs)
  else()
    message(STATUS "circle-area: packed relative relocations not supported: a plain static PIE")
    list(APPEND ${options} -static-pie)
  endif()
  set(${options} ${${options}} PARENT_SCOPE)
endfunction()

# The options of a dynamic link into the list `options`: position independent where hardened and
# the toolchain can; `pie` is emptied, and PIE said to be missing, where it cannot.
function(circle_area_dynamic_options options pie)
  if(NOT CIRCLE_AREA_HARDEN)
    return()
  endif()
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -pie)
  check_cxx_source_compiles("${CIRCLE_AREA_CHECK_PROGRAM}" CIRCLE_AREA_CAN_LINK_PIE)
  if(CIRCLE_AREA_CAN_LINK_PIE)
    set(${options} ${${options}} -pie PARENT_SCOPE)
  else()
    message(STATUS "circle-area: PIE not supported: linking at a fixed address")
    set(CIRCLE_AREA_WITHOUT_PIE "PIE not supported by this toolchain" PARENT_SCOPE)
    set(${pie} "" PARENT_SCOPE)
  endif()
endfunction()

# Landing pads in our code enforce nothing unless the program carries the GNU property, and the
# linker gives it only when the start files and libraries are marked too: says why it is missing
# from a link with `link_options`.
function(circle_area_expect_control_flow_note link_options)
  if(NOT CIRCLE_AREA_WITHOUT_CONTROL_FLOW_NOTE STREQUAL "")
    return()
  endif()
  circle_area_unmarked_objects(unmarked "${link_options}")
  if(unmarked)
    message(STATUS "circle-area: ${CIRCLE_AREA_CONTROL_FLOW} gives landing pads but no GNU "
                   "property note: unmarked ${unmarked}")
    string(CONCAT why "the toolchain's ${unmarked} lack the control-flow GNU property, so the "
           "linker leaves it out and the kernel cannot enforce the landing pads")
    set(CIRCLE_AREA_WITHOUT_CONTROL_FLOW_NOTE "${why}" PARENT_SCOPE)
  endif()
endfunction()

# Sets `launcher` and `cpu` to what runs `target`'s program for the tests, "" for none, and says
# which. Only a cross build's program runs through a launcher, and only through the emulator its
# toolchain file found: any other would answer for the program, and the suite would test it.
# Where this machine runs the program itself, it is run as users run it: no launcher stands in.
function(circle_area_launcher target launcher cpu)
  set(found "")
  set(found_cpu "")
  if(CMAKE_CROSSCOMPILING_EMULATOR AND CIRCLE_AREA_RUNS_HERE)
    message(WARNING "circle-area: CMAKE_CROSSCOMPILING_EMULATOR is ignored: this machine runs "
                    "the build's programs itself, and the tests run its program itself")
  elseif(CMAKE_CROSSCOMPILING_EMULATOR AND NOT DEFINED CIRCLE_AREA_QEMU)
    message(FATAL_ERROR "circle-area: the emulator ${CMAKE_CROSSCOMPILING_EMULATOR} is not one "
                        "the project knows: a cross build runs its program through the qemu "
                        "that its toolchain file (cmake/cross.cmake) finds")
  elseif(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 found)
    set(named "${CIRCLE_AREA_QEMU_${CIRCLE_AREA_QEMU}}")
    if(CIRCLE_AREA_QEMU_CPU)
      list(APPEND named -cpu ${CIRCLE_AREA_QEMU_CPU})
      set(found_cpu "${CIRCLE_AREA_QEMU_CPU}")
    endif()
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR STREQUAL named)
      message(FATAL_ERROR "circle-area: the emulator ${CMAKE_CROSSCOMPILING_EMULATOR} is not the "
                          "one the toolchain file found, ${named}: configure without "
                          "CMAKE_CROSSCOMPILING_EMULATOR")
    endif()
  endif()
  set(how "itself")
  if(NOT found STREQUAL "")
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " how)
    set(how "through ${how}")
  endif()
  message(STATUS "circle-area: the suite runs "
                 "${CMAKE_CURRENT_BINARY_DIR}/${target}${CMAKE_EXECUTABLE_SUFFIX} ${how}")
  set(${launcher} "${found}" PARENT_SCOPE)
  set(${cpu} "${found_cpu}" PARENT_SCOPE)
endfunction()

# What the tests need to know of `target`'s program, for this tree's tests and for tests built in
# another tree (CIRCLE_AREA_TEST_BUILD), such as a host build testing a cross-built program: its
# path, its launcher, and each property's verdict and how to read it.
function(circle_area_write_facts target launcher launcher_cpu)
  # The tests read the program with GNU binutils for its architecture (CMake would pick
  # llvm-objdump for clang, and version 14 has no --disassemble=SYMBOL).
  find_program(CIRCLE_AREA_READELF NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-readelf readelf)
  find_program(CIRCLE_AREA_OBJDUMP NAMES ${CMAKE_LIBRARY_ARCHITECTURE}-objdump objdump)
  string(CONCAT facts
         "set(CIRCLE_AREA_TREE [==[${CMAKE_BINARY_DIR}]==])\n"
         "set(CIRCLE_AREA_PROGRAM [==[${CMAKE_CURRENT_BINARY_DIR}/${target}${CMAKE_EXECUTABLE_SUFFIX}]==])\n"
         "set(CIRCLE_AREA_LAUNCHER [==[${launcher}]==])\n"
         "set(CIRCLE_AREA_LAUNCHER_CPU [==[${launcher_cpu}]==])\n"
         "set(CIRCLE_AREA_OWN_OBJECT [==[${CIRCLE_AREA_OWN_OBJECT}]==])\n"
         "set(CIRCLE_AREA_PROPERTIES [==[${CIRCLE_AREA_PROPERTIES}]==])\n")
  foreach(property IN LISTS CIRCLE_AREA_PROPERTIES)
    set(command ${CIRCLE_AREA_${property}_COMMAND})
    foreach(tool READELF OBJDUMP)
      list(TRANSFORM command REPLACE "^${tool}$" "${CIRCLE_AREA_${tool}}")
    endforeach()
    # A property read from another file of the tree than the program (its own code's object).
    if(CIRCLE_AREA_${property}_FILE)
      string(APPEND facts "set(CIRCLE_AREA_${property}_FILE "
             "[==[${CMAKE_CURRENT_BINARY_DIR}/${CIRCLE_AREA_${property}_FILE}]==])\n")
    endif()
    string(APPEND facts
           "set(CIRCLE_AREA_${property}_WITHOUT [==[${CIRCLE_AREA_WITHOUT_${property}}]==])\n"
           "set(CIRCLE_AREA_${property}_COMMAND [==[${command}]==])\n"
           "set(CIRCLE_AREA_${property}_PASS [==[${CIRCLE_AREA_${property}_PASS}]==])\n"
           "set(CIRCLE_AREA_${property}_FAIL [==[${CIRCLE_AREA_${property}_FAIL}]==])\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/circle-area-facts.cmake" "${facts}")
endfunction()

# Links `target` statically where that is possible and wanted, position independent when hardened.
function(circle_area_link target)
  target_link_libraries(${target} PRIVATE circle_area_hardening)
  circle_area_lto(${target})
  set(pie_compile "")
  if(CIRCLE_AREA_HARDEN)
    set(pie_compile -fPIE)
  endif()
  set(link_options "")
  circle_area_why_not_static(CIRCLE_AREA_WITHOUT_STATIC)
  if(CIRCLE_AREA_WITHOUT_STATIC STREQUAL "")
    circle_area_static_options(${target} link_options pie_compile)
  else()
    circle_area_dynamic_options(link_options pie_compile)
  endif()
  circle_area_expect_control_flow_note("${link_options}")

  target_compile_options(${target} PRIVATE ${pie_compile})
  target_link_options(${target} PRIVATE ${link_options})
  # The program is compiled by the compiler alone, whatever launcher the environment names
  # (CMAKE_CXX_COMPILER_LAUNCHER), and linked in the C locale: the map the notices read has its
  # headings in the language of the linker's messages.
  set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER ""
                        CXX_LINKER_LAUNCHER "${CMAKE_COMMAND};-E;env;LC_ALL=C")
  # Whether libraries are linked into the program, for their notices.
  if(CIRCLE_AREA_WITHOUT_STATIC STREQUAL "")
    set_property(TARGET ${target} PROPERTY CIRCLE_AREA_STATIC ON)
  else()
    set_property(TARGET ${target} PROPERTY CIRCLE_AREA_STATIC OFF)
  endif()
  circle_area_launcher(${target} launcher launcher_cpu)
  circle_area_write_facts(${target} "${launcher}" "${launcher_cpu}")
endfunction()
