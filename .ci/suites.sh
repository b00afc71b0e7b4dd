# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. Stages that run a workflow preset and read its suite's verdict from CTest's
# JUnit file, against the tests each build may skip on Debian 12 and 13 (beside its test preset,
# and in each architecture's file).

# The tests that a suite may skip on this machine, one a line, for the test preset $1, or for a
# cross architecture $1 (its suite the cross-tests preset's): the list beside the preset in
# CMakePresets.json (vendor "circle-area", with why), and for an architecture what its file adds
# for this Debian release, and PIE and BIND_NOW where its toolchain has no static PIE.
expected_skips() {
    local preset="$1"
    if is_one_of "$1" "${CROSS[@]%%:*}"; then
        preset=cross-tests
        # A toolchain without a static PIE gives a static program at a fixed address.
        if ! has_static_pie "$1"; then printf 'Hardening.%s\n' PIE BIND_NOW; fi
        cross_control_flow_skips "$1" ||
            fail "cmake/arch/$1.cmake names no skips for $(machine) (CIRCLE_AREA_ARCH_SKIPS_DEBIAN_N)"
    fi
    python3 - "$preset" <<'PYTHON' || fail "no skips known for the test preset $preset in CMakePresets.json"
import json
import sys

for preset in json.load(open("CMakePresets.json"))["testPresets"]:
    if preset["name"] == sys.argv[1] and "circle-area" in preset.get("vendor", {}):
        print("\n".join(preset["vendor"]["circle-area"]["expectedSkips"]))
        sys.exit(0)
sys.exit(1)
PYTHON
}

# The tests that the cross build $1 skips on this machine for its architecture (the control-flow
# property it lacks), one a line, as cmake/arch/$1.cmake says for this Debian release; fails where
# the file says nothing of this release, which a new architecture must.
cross_control_flow_skips() {
    local field
    field="SKIPS_DEBIAN_$(machine | sed 's/^debian-//')"
    grep -q "^set(CIRCLE_AREA_ARCH_$field " "cmake/arch/$1.cmake" || return 1
    arch_field "$1" "$field" | tr ';' '\n' | sed '/^$/d'
}

# The verdict of the suite whose CTest JUnit file is $1, for a build of kind $2: it ran, nothing
# failed, and it skipped exactly what expected_skips names, each unexpected skip named with its
# reason (.ci/junit-verdict.py).
junit_verdict() {
    local junit="$1" expected
    case "$(machine)" in
    debian-12 | debian-13) ;;
    *) fail "CI knows the skips of Debian 12 and 13, not of $(machine)" ;;
    esac
    [ -s "$junit" ] || fail "no JUnit file $junit"
    expected="$(dirname "$junit")/expected-skips.txt"
    expected_skips "$2" >"$expected"
    python3 .ci/junit-verdict.py "$junit" "$expected" ||
        fail "the suite of $(dirname "$junit") did not pass as its build must"
}

# Runs the workflow preset $1 (configure, build and, where it has one, test) in CI's tree of it;
# its output goes to the tree's workflow.log and is shown only where the
# workflow fails. With a kind $2, the suite's JUnit file then gives the verdict.
workflow() {
    local preset="$1" tree="build-ci-$1" arch=()
    # An architecture's builds are the cross presets, given that architecture.
    if is_one_of "${1%-tests}" "${CROSS[@]%%:*}"; then
        arch=(env "CIRCLE_AREA_ARCH=${1%-tests}")
        preset=cross
        [ "$1" = "${1%-tests}" ] || preset=cross-tests
    fi
    mkdir -p "$tree"
    # A whole run checks at its end that every workflow preset was run (.ci/run).
    [ -z "${CIRCLE_AREA_CI_RAN:-}" ] || echo "$preset" >>"$CIRCLE_AREA_CI_RAN"
    # Configured afresh: a cache another stage or an earlier run left must not decide the build.
    if ! "${arch[@]}" cmake --workflow --preset "$preset" --fresh >"$tree/workflow.log" 2>&1; then
        cat "$tree/workflow.log" >&2
        fail "the workflow $preset failed (${arch[*]:+${arch[*]} }cmake --workflow --preset $preset)"
    fi
    if [ -n "${2:-}" ]; then
        junit_verdict "$tree/junit.xml" "$2"
    else
        echo "$tree: configured and built"
    fi
    expect_preset_promise "$preset" "$tree" "${1%-tests}"
}

# The tree $2 of the workflow preset $1 holds what the reference's table of presets promises for
# it: the build type, as the cache holds it, and the program, as file names it; $3 is the
# architecture of a cross preset.
expect_preset_promise() {
    local preset="$1" tree="$2" cross_arch="$3" row type program built described kind
    # shellcheck disable=SC2016 # the backquotes are the table's own
    row="$(sed -n '/^## Presets/,/^## /p' "$REFERENCE" | grep -F "\`$preset\`" | grep -E "(^| )\`$preset\`(,| )")" ||
        fail "no row for the preset $preset in $REFERENCE's table of presets"
    type="$(cut -d'|' -f3 <<<"$row" | xargs)"
    program="$(cut -d'|' -f4 <<<"$row" | xargs)"
    built="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$tree/CMakeCache.txt")"
    [ "$built" = "$type" ] || fail "$tree: the build type is '$built', where $REFERENCE promises '$type'"
    if [ "$program" = none ]; then
        [ ! -e "$tree/circle-area" ] || fail "$tree holds a program, where $REFERENCE promises none"
        echo "$tree: $type, and no program of its own, as $REFERENCE says"
        return
    fi
    if [ "$program" = "static PIE or static" ]; then
        program=static
        if has_static_pie "$cross_arch"; then program="static PIE"; fi
    fi
    described="$(file -b "$tree/circle-area")"
    case "$described" in
    *"static-pie linked"*) kind="static PIE" ;;
    *"pie executable"*"dynamically linked"*) kind="dynamic PIE" ;;
    *"statically linked"*) kind=static ;;
    *) kind="neither a PIE nor static" ;;
    esac
    [ "$kind" = "$program" ] ||
        fail "$tree: the program is $kind ($described), where $REFERENCE promises $program"
    echo "$tree: $type, a $kind program, as $REFERENCE says"
}

stage_release() {
    workflow release release
}

stage_dev() {
    workflow dev dev
}

# The dev suite run by a user of its own, with no home and an empty environment, in its own clone:
# it passes as root's does, skipping exactly what the dev preset may skip; a skip that only a user
# meets (a ptrace rule, a limit it cannot raise) would fail it, naming the test and its reason.
stage_as_user() {
    local user work as_user=()
    [ "$(id -u)" -eq 0 ] || fail "this stage runs the suite as a user of its own, which only root can make"
    another_user user work as_user
    "${as_user[@]}" bash -c "cd '$work/src' && source .ci/run --functions && workflow dev dev" ||
        fail "as user $user, the dev suite did not pass as root's does"
    echo "as user $user: the dev suite passed, skipping only what root's may skip"
    rm -rf "$work"
}

stage_dev_clang() {
    workflow dev-clang dev-clang
}

stage_sanitize() {
    workflow sanitize sanitize
}

# A documented fallback, its workflow preset fallback-$1: the one line configuring says, its
# install ($2: static or dynamic), then the suite, which skips what the fallback gives up.
fallback() {
    local preset="fallback-$1" message="$3"
    workflow "$preset" "$preset"
    grep -qxF -- "-- $message" "build-ci-$preset/workflow.log" ||
        fail_showing "$(<"build-ci-$preset/workflow.log")" "no message: $message"
    echo "configuring said: $message"
    expect_staged_install "build-ci-$preset" "$2"
}

stage_fallback_harden() {
    fallback harden static "circle-area: hardening turned off (CIRCLE_AREA_HARDEN=OFF)"
}

stage_fallback_static() {
    fallback static dynamic \
        "circle-area: static linking turned off (CIRCLE_AREA_STATIC=OFF): linking dynamically"
}

stage_fallback_static_pie() {
    fallback static-pie static \
        "circle-area: static PIE not supported: linking static, not position independent"
}

stage_fallback_pack_relocations() {
    fallback pack-relocations static \
        "circle-area: packed relative relocations not supported: a plain static PIE"
}

# Fails unless the program of the tree $1, which $2 made, is a static PIE; says what it is.
expect_static_pie() {
    local description
    description="$(file -b "$1/circle-area")"
    grep -qF 'static-pie linked' <<<"$description" || fail "$2 gave: $description"
    echo "$description"
}

stage_lowercase() {
    workflow lowercase lowercase
    expect_static_pie build-ci-lowercase "build type 'release'"
}

# Builds the program of the cross preset $1, which the $1-tests tree tests, and checks that it
# is a program for that machine, in its byte order, linked as its toolchain allows.
build_cross() {
    local description linked
    workflow "$1"
    description="$(file -b "build-ci-$1/circle-area")"
    grep -qF "$(cross_field "$1" 4)" <<<"$description" || fail "not a $1 program: $description"
    grep -qF "$(cross_field "$1" 5) " <<<"$description" || fail "not in $1's byte order: $description"
    linked='statically linked'
    if has_static_pie "$1"; then linked='static-pie linked'; fi
    grep -qF "$linked" <<<"$description" || fail "$1: not $linked: $description"
    echo "build-ci-$1/circle-area: $description"
}

# A cross build is two workflows: the program's, then the suite's, built for this machine; then
# each hardening flag taken away in turn fails exactly its tests.
cross_suite() {
    build_cross "$1"
    workflow "$1-tests" "$1"
    hardening_each_flag "$1"
}

stage_lto() {
    workflow lto lto
    expect_static_pie build-ci-lto "the lto build"
    # The link compiled the program's own code again: GCC's objects of that compile are in the map.
    grep -qE '[.]ltrans[.]o$' build-ci-lto/circle-area.map ||
        fail "build-ci-lto/circle-area.map lists no object of a link-time compile"
    grep -qF 'the GNU C Library (glibc)' build-ci-lto/THIRD-PARTY-NOTICES ||
        fail "build-ci-lto/THIRD-PARTY-NOTICES does not name glibc"
    echo "optimised at link time, with its notices"
}

# The stage of each architecture of CROSS, stage_ARCH, made from its row.
for cross_entry in "${CROSS[@]}"; do
    eval "stage_${cross_entry%%:*}() { cross_suite ${cross_entry%%:*}; }"
done
unset cross_entry

stage_slow() {
    workflow slow slow
    grep -qF '<testcase name="Waiting.AnswersAfterMoreThanAMinute"' build-ci-slow/junit.xml ||
        fail "the slow test did not run"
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
