# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. The docs stage: the documents against what they describe (the options, the
# packages, the presets, the architectures' files) and against the program's real dialogue.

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
    [ -n "$(arch_field "$arch" SOURCE_DIRS)" ] ||
        places_missing+=("CIRCLE_AREA_ARCH_SOURCE_DIRS in $file: its directories in glibc's and GCC's sources, where the release finds its objects' licences")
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
