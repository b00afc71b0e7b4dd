# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. Stages that check the sources as they are: NEWS's version, formatting, the
# functions' length, the shell scripts, the manual page, clang-tidy, cppcheck and the benchmark's
# sources.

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
