# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. The licensing stage: every file's copyright and licence (reuse lint), and
# the notices of a static program against the linker's map.

# Every file says its copyright and licence, and LICENSES/ holds exactly the licences they name;
# the notices credit what a link keeps, and nothing it discards.
stage_licensing() {
    reuse lint
    notices_from_map
}

# cmake/Linked.cmake, with the tables of cmake/Notices.cmake, on a small linker's map made here:
# members whose sections have a size are credited, by their own licence where the tables give
# one; a member that --gc-sections discarded, or whose every section is empty, is not; the
# program's own objects never are, those that link-time optimisation makes included; and a
# member of a library no table names fails the link.
notices_from_map() {
    local work output
    work="$(mktemp -d)"
    scratch+=("$work")
    notices_data "$work"
    notices_map "$work"
    cmake "-DDATA=$work/data.cmake" "-DMAP=$work/map" "-DNOTICES=$work/notices" \
        "-DPACKAGES=$work/packages" "-DOBJECTS=$work/objects" -P cmake/Linked.cmake
    diff <(grep '^- ' "$work/notices") - <<'LIST' || fail "the notices of the map are not what it keeps"
- gcc 1.0: GPL-2.0-or-later WITH GCC-exception-2.0 AND GPL-3.0-or-later WITH GCC-exception-3.1
- glibc 1.0: LGPL-2.1-or-later AND BSD-3-Clause
LIST
    if grep -E 'addtf3|frexp|empty[.]o|own[.]o|main[.]cpp|ltrans' "$work/notices"; then
        fail "the notices credit what the link discarded, left empty or made itself"
    fi
    diff "$work/carried" - <<'TEXTS' || fail "the texts carried are not those the notices name"
BSD-3-Clause
GCC-exception-2.0
GCC-exception-3.1
GPL-2.0-or-later
GPL-3.0-or-later
LGPL-2.1-or-later
TEXTS
    # Each object credited, with its own licence, for the release's check against its source.
    diff <(sort "$work/objects") - <<'OBJECTS' || fail "the objects credited are not those the map keeps, each with its licence"
gcc|libstdc++.a(cp-demangle.o)|GPL-2.0-or-later WITH GCC-exception-2.0|GPL-3.0-or-later WITH GCC-exception-3.1
gcc|libstdc++.a(eh_alloc.o)|GPL-3.0-or-later WITH GCC-exception-3.1|GPL-3.0-or-later WITH GCC-exception-3.1
glibc|crt1.o|LGPL-2.1-or-later|LGPL-2.1-or-later
glibc|libc.a(filedoalloc.o)|LGPL-2.1-or-later AND BSD-3-Clause|LGPL-2.1-or-later
OBJECTS
    echo "a map's notices credit the 4 members and objects of a size it keeps, and none it discards"
    sed -i 's|0x0 \(/.*/libunknown.a(empty.o)\)$|0x8 \1|' "$work/map"
    if output="$(cmake "-DDATA=$work/data.cmake" "-DMAP=$work/map" "-DNOTICES=$work/notices" \
        "-DPACKAGES=$work/packages" "-DOBJECTS=$work/objects" -P cmake/Linked.cmake 2>&1)"; then
        fail "a member of a library that no table names did not fail the link"
    fi
    grep -qF 'libunknown.a: no licence known for it' <<<"$output" ||
        fail_showing "$output" "the failure does not name libunknown.a"
    echo "a kept member of a library that no table names fails the link, naming it"
}

# The tables of cmake/Notices.cmake, as cmake/Linked.cmake reads them, for a map in $1.
notices_data() {
    local work="$1"
    cat >"$work/data.cmake" <<CMAKE
include("$PWD/cmake/Notices.cmake")
set(LIBRARIES "\${CIRCLE_AREA_LINKED_LIBRARIES}")
set(MEMBERS "\${CIRCLE_AREA_LINKED_MEMBERS}")
set(PROGRAM "circle-area 0 for a map")
set(OWN_OBJECTS "$work/build/")
set(SOURCE_ARCHIVE circle-area-0.tar.gz)
set(LGPL_SOURCES circle-area-0-lgpl-sources)
set(TEXTS "$PWD/third-party")
set(CARRIED "$work/carried")
foreach(key glibc gcc)
  set(\${key}_TITLE "\${key} 1.0")
  set(\${key}_NAME \${key})
  set(\${key}_VERSION 1.0)
  set(\${key}_UPSTREAM "https://example.invalid/\${key}")
endforeach()
CMAKE
}

# A small linker's map in $1/map: what a link reads, keeps, discards, and leaves empty.
notices_map() {
    local work="$1"
    local lib=/usr/lib/x86_64-linux-gnu gcc=/usr/lib/gcc/x86_64-linux-gnu/12
    cat >"$work/map" <<MAP
Archive member included to satisfy reference by file (symbol)

$lib/libc.a(filedoalloc.o)    $lib/libc.a(genops.o) (_IO_file_doallocate)
$lib/libc.a(s_frexpf128.o)    $lib/libc.a(printf_fp.o) (__frexpf128)
$gcc/libgcc.a(addtf3.o)       $lib/libc.a(printf_fp.o) (__addtf3)
$gcc/libunknown.a(empty.o)    $lib/libc.a(printf_fp.o) (unknown)

Discarded input sections

 .text          0x0000000000000000       0x80 $gcc/libgcc.a(addtf3.o)
 .text          0x0000000000000000       0x40 $lib/libc.a(s_frexpf128.o)

Memory Configuration

Linker script and memory map

LOAD $lib/crt1.o
LOAD CMakeFiles/circle-area.dir/main.cpp.o
LOAD $work/build/own.o
 .text          0x0000000000401000       0x26 $lib/crt1.o
 .text          0x0000000000401030      0x1c4 $lib/libc.a(filedoalloc.o)
 .text.unlikely
                0x0000000000401200       0x10 $gcc/libstdc++.a(cp-demangle.o)
 .text          0x0000000000401210       0x30 $gcc/libstdc++.a(eh_alloc.o)
 .text          0x0000000000401240       0x30 CMakeFiles/circle-area.dir/main.cpp.o
 .text          0x0000000000401270       0x30 $work/build/own.o
 .text          0x00000000004012a0       0x30 /tmp/ccAbCdEf.ltrans0.ltrans.o
 .eh_frame      0x00000000004d8254        0x0 $lib/libc.a(s_frexpf128.o)
 .data          0x00000000004e0000        0x0 $gcc/libunknown.a(empty.o)
 *fill*         0x00000000004e0000        0x8 
MAP
}
