# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. Stages that check the sources and the documents: NEWS, formatting, the shell
# scripts, the manual page, the documents against the program, clang-tidy, cppcheck, the
# benchmark's sources, valgrind, and the README's test command as written.

stage_version() {
    local version
    version="$(project_version)"
    # The newest entry is the version's release ("* 1.0.0, 2026-12-21") or, while it is being
    # made, its unreleased entry ("* 1.0.1, unreleased").
    grep -m 1 '^\* ' NEWS | grep -qE "^\* ${version//./\\.}, ([0-9]{4}-[0-9]{2}-[0-9]{2}|unreleased)$" ||
        fail "the newest entry of NEWS is not '* $version, DATE' or '* $version, unreleased'"
    echo "version $version: $(grep -m 1 '^\* ' NEWS)"
    # The manual page's date is that of the newest release NEWS dates.
    local released paged
    released="$(grep -m 1 -oE '^\* [0-9.]+, [0-9]{4}-[0-9]{2}-[0-9]{2}$' NEWS | sed 's/.*, //')"
    paged="$(sed -n 's/^\.TH [^ ]* [0-9] \([0-9-]*\) .*/\1/p' circle-area.1.in)"
    if [ -z "$released" ] || [ "$paged" != "$released" ]; then
        fail "circle-area.1.in's .TH date '$paged' is not that of NEWS's newest release, '$released'"
    fi
    echo "circle-area.1.in is dated $paged, as NEWS's newest release"
}

stage_format() {
    local sources
    sources="$(tracked '*.cpp' '*.hpp' '*.c')"
    mapfile -t sources <<<"$sources"
    clang-format --dry-run -Werror "${sources[@]}"
    echo "${#sources[@]} files checked: clang-format would change none of them"
}

stage_function_size() {
    local files
    files="$(tracked main.cpp CMakeLists.txt '*.cmake' .ci/run '.ci/*.sh')"
    mapfile -t files <<<"$files"
    python3 .ci/function-sizes.py "${files[@]}" ||
        fail "functions longer than 40 lines, above: split each by what it decides, or say why in a comment above it that starts \"Longer than 40 lines:\""
    echo "${#files[@]} files checked: no function of the program, CMake or CI's shell is longer than 40 lines"
}

stage_shellcheck() {
    local file scripts=()
    while IFS= read -r -d '' file; do
        if head -n 1 "$file" | grep -qE '^#!.*[/ ](ba)?sh$'; then
            scripts+=("$file")
        fi
    done < <(git ls-files -z)
    [ "${#scripts[@]}" -ne 0 ] || fail "no tracked shell script found"
    # The libraries that .ci/run sources, each on its own and with every check: a variable used
    # but never assigned (SC2154) is a result handed back through the caller's variables.
    local libraries
    libraries="$(tracked '.ci/*.sh')"
    mapfile -t libraries <<<"$libraries"
    for file in "${libraries[@]}"; do
        grep -qxF "source $file" .ci/run || fail "$file is not sourced by .ci/run"
    done
    shellcheck -x "${scripts[@]}" "${libraries[@]}"
    echo "clean: ${scripts[*]} ${libraries[*]}"
}

stage_manual() {
    local page=build-ci-manual/circle-area.1 lint wide
    quietly cmake -S . -B build-ci-manual -DBUILD_TESTING=OFF
    [ -s "$page" ] || fail "no manual page at $page"
    lint="$(mandoc -T lint -W all "$page" 2>&1)" || fail_showing "$lint" "mandoc"
    [ -z "$lint" ] || fail_showing "$lint" "mandoc has something to say"
    lint="$(groff -man -ww -z "$page" 2>&1)" || fail_showing "$lint" "groff"
    [ -z "$lint" ] || fail_showing "$lint" "groff warns"
    wide="$(MANWIDTH=80 LC_ALL=C man -l "$page" 2>/dev/null | awk 'length > 80')"
    [ -z "$wide" ] || fail_showing "$wide" "lines wider than 80 columns"
    echo "$page lints clean and reads within 80 columns"
}

# The reference's table of options against cmake/Options.cmake, where every option is declared.
docs_options() {
    local declared documented
    declared="$(sed -n 's/^ *\(option\|set\)(\(CIRCLE_AREA_[A-Z_]*\) .*/\2/p' cmake/Options.cmake |
        sort)"
    # shellcheck disable=SC2016 # the backquotes are the table's own
    documented="$(sed -n 's/^| `\(CIRCLE_AREA_[A-Z_]*\)` |.*/\1/p' "$REFERENCE" | sort)"
    [ -n "$declared" ] || fail "no option found in cmake/Options.cmake"
    diff <(printf '%s\n' "$declared") <(printf '%s\n' "$documented") ||
        fail "the options of cmake/Options.cmake (<) and $REFERENCE (>) differ"
    if grep -rn --include='*.cmake' --include=CMakeLists.txt -E '^\s*option\(' . |
        grep -v '^./cmake/Options.cmake:' | grep -v '^./build'; then
        fail "options declared outside cmake/Options.cmake"
    fi
    echo "options: $(printf '%s' "$declared" | tr '\n' ' ')"
}

# The reference's list of packages against .ci/packages, whose stages exist.
docs_packages() {
    local packages listed only stage stages
    packages="$(packages_table | awk '{ print $1 }' | sort)"
    # shellcheck disable=SC2016 # the backquotes are the list's own
    listed="$(sed -n '/^Packages: /,/^$/p' "$REFERENCE" | grep -o '`[^`]*`' | tr -d '`' | sort)"
    diff <(printf '%s\n' "$packages") <(printf '%s\n' "$listed") ||
        fail "the packages of .ci/packages (<) and $REFERENCE (>) differ"
    echo "packages: $REFERENCE lists the $(wc -l <<<"$packages") of .ci/packages"
    # A package that only some stages need names stages that exist.
    only="$(packages_table | sed -n 's/.* @\([a-z0-9,-]*\)$/\1/p' | tr ',' '\n' | sort -u)"
    stages="$(list_stages | cut -d: -f1)"
    for stage in $only; do
        grep -qxF -- "$stage" <<<"$stages" || fail ".ci/packages names no stage $stage"
    done
}

# The reference's table of presets against the workflow presets.
docs_workflows() {
    local workflows listed
    workflows="$(workflow_presets)"
    # shellcheck disable=SC2016 # the backquotes are the table's own
    listed="$(sed -n '/^## Presets/,/^## /p' "$REFERENCE" | grep '^| `' | cut -d'|' -f2 |
        grep -o '`[^`]*`' | tr -d '`' | sort)"
    diff <(printf '%s\n' "$workflows") <(printf '%s\n' "$listed") ||
        fail "the workflow presets (<) and $REFERENCE's table of presets (>) differ"
    echo "workflows: $REFERENCE lists all $(wc -l <<<"$workflows")"
}

# The dialogue the README, the manual page, the benchmark's C yardstick and the tests' texts show,
# against the program's own; the sed scripts that change the prompt on purpose, against
# main.cpp; and the README's archive names. Every stale place is named, by file, in one run.
docs_dialogue() {
    local tree=build-ci-docs shown stale=()
    quietly cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    quietly cmake --build "$tree" --target circle-area
    shown="$(python3 .ci/dialogue.py "$tree/circle-area" circle-area 5)" ||
        fail "could not run the program at a terminal"
    docs_readme_session stale "$shown"
    docs_page_description stale "$tree/circle-area"
    docs_page_examples stale "$tree" "$shown"
    docs_yardstick stale "$tree"
    docs_tests_texts stale "$tree/circle-area"
    docs_prompt_seds stale
    docs_readme_version stale
    [ "${#stale[@]}" -eq 0 ] || fail "stale, each to be made the program's: $(printf '%s; ' "${stale[@]}")"
}

# Adds to the caller's array named $1 what follows $1, where the check ($2...) fails. Each
# check prints what it found.
stale_unless() {
    local -n stale_places="$1"
    local place="$2"
    shift 2
    "$@" || stale_places+=("$place")
}

# The README's session, byte for byte, is the session $2: the first block that begins with
# "$ circle-area". Stale places go to the caller's array named $1.
docs_readme_session() {
    local written
    written="$(awk '/^```/ { if (block) exit; next } /^\$ circle-area$/ { block = 1 } block' README.md)"
    if [ "$written" = "$2" ]; then
        echo "README.md shows the program's session"
    else
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$written") || true
        stale_unless "$1" "README.md: its session (>) is not the program's (<)" false
    fi
}

# The banner, the prompt and the result line the program $2 writes for the radius $3, one a
# line, each with its blanks: read off its session at a terminal, where the typed radius ends
# the prompt's line, so that no wording of the texts is assumed.
dialogue_texts() {
    local session prompt_line
    session="$(python3 .ci/dialogue.py "$1" circle-area "$2")" || fail "could not run $1 at a terminal"
    prompt_line="$(sed -n 3p <<<"$session")"
    [ "${prompt_line%"$2"}" != "$prompt_line" ] || fail "no prompt before the typed $2 in: $session"
    sed -n 2p <<<"$session"
    printf '%s\n' "${prompt_line%"$2"}"
    sed -n 4p <<<"$session"
}

# The manual page's description quotes the prompt and a result line as the program $2 writes
# them, less the blank each ends with.
docs_page_description() {
    local texts quote found=0
    texts="$(dialogue_texts "$2" 5)"
    for quote in "$(sed -n '2s/ $//p' <<<"$texts")" "$(sed -n '3s/ $//p' <<<"$texts")"; do
        [ -n "$quote" ] || fail "could not take the prompt and the result line from: $texts"
        if grep -qxF ".RB \(lq \"$quote\" \(rq" circle-area.1.in ||
            grep -qxF ".RB \(lq \"$quote\" \(rq." circle-area.1.in; then
            found=$((found + 1))
        else
            stale_unless "$1" "circle-area.1.in: its description does not quote \"$quote\"" false
        fi
    done
    [ "$found" -ne 2 ] || echo "the manual page's description quotes the program's prompt and result line"
}

# The manual page's examples, as man renders the page of the tree $2: the session $3, less the
# blanks that roff drops at the ends of lines, and each pipeline run with its output compared.
docs_page_examples() {
    local tree="$2" rendered example command output written before
    local -n page_stale="$1"
    before="${#page_stale[@]}"
    rendered="$(MANWIDTH=200 LC_ALL=C man -l "$tree/circle-area.1" 2>/dev/null | col -bx |
        sed -n '/^EXAMPLES/,/^[A-Z]/p' | sed 's/^ *//; s/ *$//')"
    example="$(awk '/^\$ circle-area$/ { block = 1 } block && /^$/ { exit } block' <<<"$rendered")"
    # shellcheck disable=SC2001 # the blanks at the end of each line, not of the whole
    [ "$example" = "$(sed 's/ *$//' <<<"$3")" ] ||
        page_stale+=("circle-area.1.in: its session in EXAMPLES is not the program's")
    # A terminal shows no blank at the end of a line; the page's source holds each, as "\ ", so
    # that the session there is the program's byte for byte.
    # shellcheck disable=SC1003 # a backslash and a blank, not an escaped quote
    [ "$(awk '/^\$ circle-area$/ { block = 1 } block && /^[.]EE$/ { exit } block' circle-area.1.in |
        sed 's/\\ $/ /')" = "$3" ] ||
        page_stale+=("circle-area.1.in: its session in EXAMPLES, as its source writes it, is not the program's byte for byte (a line's last blank is \\ )")
    while IFS= read -r command; do
        output="$(PATH="$PWD/$tree:$PATH" bash -c "${command#\$ }")"
        # awk -v would read the command's backslashes as escapes; the environment does not.
        written="$(COMMAND="$command" awk '$0 == ENVIRON["COMMAND"] { block = 1; next }
            block && /^$/ { exit } block' <<<"$rendered")"
        [ "$output" = "$written" ] ||
            page_stale+=("circle-area.1.in: its $command gives $output, not what it shows")
    done < <(grep '^\$ .*|' <<<"$rendered")
    [ "${#page_stale[@]}" -ne "$before" ] ||
        echo "the manual page shows the program's session, and its pipelines give what it says"
}

# The C yardstick writes what the program of the tree $2 writes, for several inputs.
docs_yardstick() {
    local input
    gcc -O2 -o "$2/baseline" bench/baseline.c
    for input in '5\n' '' 'abc\n' '1e400\n' '0.001\n'; do
        if [ "$(printf '%b' "$input" | "$2/baseline" | od -c)" != \
            "$(printf '%b' "$input" | "$2/circle-area" | od -c)" ]; then
            stale_unless "$1" "bench/baseline.c: it does not write what the program writes for '$input'" false
            return
        fi
    done
    echo "bench/baseline.c writes what the program writes"
}

# The tests' one constant of the texts (tests/dialogue_text.hpp) and the one test that holds them
# as literals (tests/dialogue_test.cpp) write what the program $2 writes for the radius 1.
docs_tests_texts() {
    local texts banner prompt result before
    local -n texts_stale="$1"
    before="${#texts_stale[@]}"
    texts="$(dialogue_texts "$2" 1)"
    banner="$(sed -n 1p <<<"$texts")"
    prompt="$(sed -n 2p <<<"$texts")"
    result="$(sed -n 3p <<<"$texts")"
    grep -qF "BANNER = \"$banner\\n\";" tests/dialogue_text.hpp ||
        texts_stale+=("tests/dialogue_text.hpp: its BANNER is not \"$banner\"")
    grep -qF "PROMPT = \"$prompt\";" tests/dialogue_text.hpp ||
        texts_stale+=("tests/dialogue_text.hpp: its PROMPT is not \"$prompt\"")
    grep -qF "return \"${result%%3.14159*}\" + area + \"${result#*3.14159}\\n\";" tests/dialogue_text.hpp ||
        texts_stale+=("tests/dialogue_text.hpp: its resultLine does not write \"$result\"")
    for line in "\"$banner\\n\"" "\"$prompt\"" "\"$result\\n\");"; do
        grep -qF -- "$line" tests/dialogue_test.cpp ||
            texts_stale+=("tests/dialogue_test.cpp: Dialogue.WritesBannerPromptAndResultLineExactly lacks $line")
    done
    [ "${#texts_stale[@]}" -ne "$before" ] || echo "the tests' texts are the program's"
}

# The fault CI and the benchmark plant in the prompt (changed_prompt_sed, from the tests' own
# constant) still changes main.cpp: one that no longer did would test or measure the program
# unchanged.
docs_prompt_seds() {
    local -n seds_stale="$1"
    if sed -e "$(changed_prompt_sed)" main.cpp | cmp -s - main.cpp; then
        seds_stale+=("tests/dialogue_text.hpp: its PROMPT is not main.cpp's, so the fault planted in the prompt changes nothing")
    else
        echo "the fault planted in the prompt, from the tests' constant, changes main.cpp"
    fi
}

# The README names archives by VERSION, so that a release edits nothing in it.
docs_readme_version() {
    if grep -oE 'circle-area-([A-Za-z0-9_]+-)*[0-9]+[.][0-9][0-9.]*' README.md; then
        stale_unless "$1" "README.md: it names an archive by its version number, where VERSION belongs" false
    else
        echo "README.md names no version number in an archive's name"
    fi
}

# Every place that speaks of the architectures against their files, cmake/arch/*.cmake, both
# ways: each architecture has its row in the reference's table of what it shows (its machine and
# its landing pad as its file says), its line in NEWS, and the Debian releases CI knows; a
# cross-built one also its cross compiler and Debian's name in the reference's Architectures and
# what it skips on each release; and the table has no row for an architecture without a file.
docs_architectures() {
    local file arch missing=() arches=() shows section
    section="$(sed -n '/^## Architectures/,/^## /p' "$REFERENCE")"
    shows="$(sed -n '/^| architecture |/,/^$/p' "$REFERENCE" | grep '^| [a-z]' | grep -v '^| architecture |')"
    for file in cmake/arch/*.cmake; do
        arch="$(basename "$file" .cmake)"
        arches+=("$arch")
        architecture_places missing "$arch" "$shows" "$section"
    done
    [ "${#arches[@]}" -gt 0 ] || fail "no architecture in cmake/arch/"
    while IFS='|' read -r _ arch _; do
        arch="$(xargs <<<"$arch")"
        [ -f "cmake/arch/$arch.cmake" ] || missing+=("cmake/arch/$arch.cmake, for the row $arch of $REFERENCE's table of what each architecture shows")
    done <<<"$shows"
    [ "${#missing[@]}" -eq 0 ] || fail "the architectures' places disagree with their files: missing $(printf '%s; ' "${missing[@]}")"
    echo "architectures: ${arches[*]}: each with its row in $REFERENCE, its NEWS line and its releases"
}

# Adds to the caller's array named $1 each place that the architecture $2 is missing from, given
# the rows of $REFERENCE's table of what each architecture shows ($3) and its Architectures ($4).
architecture_places() {
    local -n places_missing="$1"
    local arch="$2" shows="$3" section="$4" file="cmake/arch/$2.cmake" row machine pad release
    row="$(grep -E "^\| $arch \|" <<<"$shows")" || places_missing+=("$arch in $REFERENCE's table of what each architecture shows")
    machine="$(sed -n 's/^set(CIRCLE_AREA_SHOWS_MACHINE "\(.*\)")$/\1/p' "$file")"
    pad="$(sed -n 's/^set(CIRCLE_AREA_CONTROL_FLOW \(.*\))$/\1/p' "$file")"
    if [ -n "$row" ]; then
        grep -qF "| \`$machine\`" <<<"$row" || places_missing+=("$arch's machine \`$machine\` ($file) in its row of $REFERENCE")
        if [ -n "$pad" ]; then
            grep -qF -- "\`$pad\`" <<<"$row" || places_missing+=("$arch's landing pads' option \`$pad\` ($file) in its row of $REFERENCE")
        else
            grep -qE '\| none \|$' <<<"$row" || places_missing+=("$arch's landing pads: none ($file has no CIRCLE_AREA_CONTROL_FLOW), in its row of $REFERENCE")
        fi
    fi
    # NEWS speaks of x86_64 as "x86-64".
    grep -qwE -- "$arch|${arch//_/-}" NEWS || places_missing+=("$arch in NEWS, in the entry of the release that brings it")
    for release in 12 13; do
        grep -qw -- "$release" <<<"$(arch_field "$arch" DEBIAN_RELEASES)" ||
            places_missing+=("Debian $release in $file's CIRCLE_AREA_ARCH_DEBIAN_RELEASES: the README promises both, and an architecture one of them cannot build cannot be released")
    done
    [ -n "$(arch_field "$arch" QEMU)" ] || return 0
    grep -qF "\`g++-$(arch_field "$arch" TRIPLET)\`" <<<"$section" ||
        places_missing+=("g++-$(arch_field "$arch" TRIPLET) in $REFERENCE's Architectures")
    grep -qw -- "$(arch_field "$arch" DEBIAN)" <<<"$section" ||
        places_missing+=("Debian's $(arch_field "$arch" DEBIAN) in $REFERENCE's Architectures")
    for release in 12 13; do
        grep -q "^set(CIRCLE_AREA_ARCH_SKIPS_DEBIAN_$release " "$file" ||
            places_missing+=("CIRCLE_AREA_ARCH_SKIPS_DEBIAN_$release in $file: what its suite skips on Debian $release")
    done
}

# Each check runs whatever the others found, so that one run names every stale place.
stage_docs() {
    local check failed=()
    for check in docs_options docs_packages docs_workflows docs_architectures docs_dialogue; do
        ("$check") || failed+=("$check")
    done
    [ "${#failed[@]}" -eq 0 ] || fail "the documents disagree with the project, each said above: ${failed[*]}"
}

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
        "-DPACKAGES=$work/packages" -P cmake/Linked.cmake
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
    echo "a map's notices credit the 4 members and objects of a size it keeps, and none it discards"
    sed -i 's|0x0 \(/.*/libunknown.a(empty.o)\)$|0x8 \1|' "$work/map"
    if output="$(cmake "-DDATA=$work/data.cmake" "-DMAP=$work/map" "-DNOTICES=$work/notices" \
        "-DPACKAGES=$work/packages" -P cmake/Linked.cmake 2>&1)"; then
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

stage_tidy() {
    local sources
    quietly cmake --preset dev-clang
    sources="$(tracked '*.cpp')"
    mapfile -t sources <<<"$sources"
    # Headers are checked through the files that include them. clang-tidy counts on standard
    # error what it suppressed ("N warnings generated."): noise, not findings. The largest
    # files, the slowest to analyse, go first, so that the cores finish together.
    stat -c '%s %n' "${sources[@]}" | sort -rn | cut -d' ' -f2- |
        xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p build-ci-dev-clang 2> >(
            grep -v '^[0-9]* warnings\? generated\.$' >&2)
    echo "clang-tidy clean: ${sources[*]}"
}

stage_cppcheck() {
    local bench_sources
    quietly cmake --preset dev
    [ -s build-ci-dev/compile_commands.json ] || fail "no build-ci-dev/compile_commands.json"
    # cppcheck 2.11 and later report, as information, that they limited their analysis of
    # branches; with --error-exitcode that note alone would fail the stage.
    local options=('--enable=warning,style,performance,portability' --std=c++20
        --library=googletest --library=posix --inline-suppr
        --suppress=normalCheckLevelMaxBranches --error-exitcode=1)
    # Every C++ file of the build must have been checked, not only what the database held.
    local output checked built
    output="$(cppcheck "${options[@]}" --project=build-ci-dev/compile_commands.json 2>&1)" ||
        fail_showing "$output" "cppcheck found something"
    checked="$(sed -n 's/^Checking \([^ :]*\) \.\.\.$/\1/p' <<<"$output" | sort -u)"
    built="$(tracked '*.cpp' | grep -v '^bench/' | sort)"
    diff <(printf '%s\n' "$built") <(printf '%s\n' "$checked") ||
        fail "cppcheck did not check exactly the program's and the tests' files (< missed)"
    bench_sources="$(tracked 'bench/*.c' 'bench/*.cpp')"
    mapfile -t bench_sources <<<"$bench_sources"
    cppcheck "${options[@]}" --quiet "${bench_sources[@]}"
    echo "cppcheck clean: the compile commands of build-ci-dev, and ${bench_sources[*]}"
}

stage_bench_sources() {
    local sources compiler
    sources="$(tracked 'bench/*.c')"
    mapfile -t sources <<<"$sources"
    for compiler in gcc clang; do
        "$compiler" -std=c11 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wformat=2 -Werror \
            -fsyntax-only "${sources[@]}"
    done
    for compiler in g++ clang++; do
        "$compiler" -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only bench/floor.cpp
    done
    echo "clean: ${sources[*]} bench/floor.cpp"
}

stage_valgrind() {
    local program=build-ci-dev/circle-area input status=0
    quietly cmake --preset dev
    quietly cmake --build --preset dev --target circle-area
    local memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=all
        --errors-for-leak-kinds=all "$program")
    # End of input comes first: with no number read, the radius must still be defined.
    for input in '' '   \n\n' '1\n' 'abc\n' '2e+\n' '1e400\n' '-0.001 inches\n'; do
        printf '%b' "$input" | "${memcheck[@]}" >/dev/null
        echo "clean: $program with input '$input'"
    done
    # A read error too, its own exit status aside.
    "${memcheck[@]}" </ >/dev/null 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "valgrind on a read error: status $status, expected 1"
    echo "clean: $program with a directory for input"
}

stage_readme() {
    local clone
    # In a clone of its own, so that the command's tree is the README's, not a developer's.
    clone="$(mktemp -d)"
    scratch+=("$clone")
    clone_checkout "$clone/src"
    # A tree configured without its tests fails the command rather than passing on none.
    (cd "$clone/src" && quietly cmake -S . -B build -DBUILD_TESTING=OFF)
    if (cd "$clone/src" && bash -c "$(readme_test_command)" >"$clone/no-tests.log" 2>&1); then
        cat "$clone/no-tests.log"
        fail "the README's test command passed in a tree configured without its tests"
    fi
    rm -rf "$clone/src/build"
    echo "the README's test command failed in a tree configured without its tests"
    # GoogleTest's variables, which would run fewer tests, or none, must change nothing: the
    # suite fails where a test ran nothing.
    (cd "$clone/src" && quietly env -u CIRCLE_AREA_SUITE_LAUNCHER GTEST_FILTER=-\* GTEST_REPEAT=0 GTEST_TOTAL_SHARDS=7 \
        GTEST_SHARD_INDEX=6 TESTBRIDGE_TEST_ONLY=NoSuchTest bash -c "$(readme_test_command)")
    echo "the README's test command passed, as written: $(readme_test_command)"
    expect_whole_suite "$clone/src/build"
    # Configured once to test another tree's program, the tree's suite is refused by the
    # README's command, which never asks for that: it names the tree it would have tested.
    (cd "$clone/src" && quietly cmake -S . -B other -DBUILD_TESTING=OFF &&
        quietly cmake --build other --target circle-area &&
        quietly cmake -S . -B build "-DCIRCLE_AREA_TEST_BUILD=$clone/src/other")
    if (cd "$clone/src" && bash -c "$(readme_test_command)" >"$clone/other.log" 2>&1); then
        cat "$clone/other.log"
        fail "the README's test command passed on another tree's program, cached"
    fi
    grep -qF "this suite tests the program of another tree, $clone/src/other (CIRCLE_AREA_TEST_BUILD in its cache), and nothing asked" \
        <<<"$(tr -s '[:space:]' ' ' <"$clone/other.log")" ||
        fail_showing "$(<"$clone/other.log")" "the README's test command failed without naming the tree"
    echo "the README's test command refused the program of another tree, cached, naming it"
}

# The README's commands as a user abroad gives them: in French, whose messages the linker, binutils
# and the C library translate, in a clone whose path holds letters outside ASCII, a blank and a
# `$`, with a TMPDIR of the same kind. The suite passes through make's test target, the install
# and the uninstall leave the prefix as it was, and the binary archive is the same bytes as a
# plain clone's, made in the C locale.
stage_elsewhere() {
    local base odd plain junit prefix out
    base="$(mktemp -d)"
    scratch+=("$base")
    odd="$base/josé ユーザー \$HOME/src"
    plain="$base/plain"
    prefix="$base/préfixe \$x"
    mkdir -p "$base/tmp é \$x" "$(dirname "$odd")"
    clone_checkout "$odd"
    clone_checkout "$plain"
    junit="$odd/build/junit.xml"
    (
        cd "$odd" || exit
        # LANGUAGE as Ubuntu sets it, which must change no verdict or reason of the suite.
        export LC_ALL=fr_FR.UTF-8 LANGUAGE=en_US:en TMPDIR="$base/tmp é \$x"
        unset CIRCLE_AREA_SUITE_LAUNCHER
        quietly cmake -S . -B build
        quietly cmake --build build
        quietly cmake --build build --target test -- ARGS="--output-junit junit.xml"
        quietly cmake --install build --prefix "$prefix"
        out="$(cmake --build build --target uninstall 2>&1)" ||
            fail_showing "$out" "the uninstall in French failed"
        [ ! -e "$prefix" ] || fail "the uninstall in French left $(listing_of "$prefix")"
        quietly cmake --build build --target package
    )
    junit_verdict "$junit" release
    expect_whole_suite "$odd/build"
    (cd "$plain" && quietly env LC_ALL=C cmake -S . -B build && quietly env LC_ALL=C cmake --build build --target package)
    diff "$plain/build/SHA256SUMS" "$odd/build/SHA256SUMS" ||
        fail "the binary archive made in French under $odd differs from the plain clone's"
    echo "in French, under '$odd' with TMPDIR '$base/tmp é \$x': built, the suite passed through make's test target, installed and uninstalled, and the archive is the plain clone's"
    # A compiler launcher in the environment reaches no compile of the program: one that notes
    # each compile it runs notes none of main.cpp (CMake's own checks may use it).
    printf '%s\n' '#!/bin/sh' "echo \"\$*\" >>'$base/launched'" 'exec "$@"' >"$base/launcher"
    chmod +x "$base/launcher"
    (cd "$plain" && CMAKE_CXX_COMPILER_LAUNCHER="$base/launcher" quietly cmake -S . -B build-launcher \
        -DBUILD_TESTING=OFF && quietly cmake --build build-launcher --target circle-area)
    [ -s "$base/launched" ] || fail "the launcher in the environment ran nothing at all: no check"
    ! grep -q 'main[.]cpp' "$base/launched" ||
        fail "CMAKE_CXX_COMPILER_LAUNCHER from the environment compiled the program: $(grep 'main[.]cpp' "$base/launched")"
    echo "CMAKE_CXX_COMPILER_LAUNCHER in the environment: CMake's checks ran through it, the program's compile did not"
}
