# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. The README's commands as users give them: its test command exactly as
# written, and its commands in French from a path outside ASCII (elsewhere).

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
# plain clone's, made in the C locale. The plain clone's suite also passes through Ninja's test
# target, which a path holding a `$` does not have.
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
    (cd "$plain" && ninja_test_target build-ninja)
    launcher_leaves_program "$base" "$plain"
}

# A compiler launcher in the environment reaches no compile of the program: one that notes each
# compile it runs, written in $1, notes none of main.cpp in a build of the clone $2 (CMake's own
# checks may use it).
launcher_leaves_program() {
    local base="$1" plain="$2"
    printf '%s\n' '#!/bin/sh' "echo \"\$*\" >>'$base/launched'" 'exec "$@"' >"$base/launcher"
    chmod +x "$base/launcher"
    (cd "$plain" && CMAKE_CXX_COMPILER_LAUNCHER="$base/launcher" quietly cmake -S . -B build-launcher \
        -DBUILD_TESTING=OFF && quietly cmake --build build-launcher --target circle-area)
    [ -s "$base/launched" ] || fail "the launcher in the environment ran nothing at all: no check"
    ! grep -q 'main[.]cpp' "$base/launched" ||
        fail "CMAKE_CXX_COMPILER_LAUNCHER from the environment compiled the program: $(grep 'main[.]cpp' "$base/launched")"
    echo "CMAKE_CXX_COMPILER_LAUNCHER in the environment: CMake's checks ran through it, the program's compile did not"
}

# The suite of the Release tree $1, configured for Ninja, through Ninja's test target, which takes
# no arguments and so writes no JUnit file: its summary says every test ran and none failed, and
# the tests it says did not run are exactly those the release build may skip.
ninja_test_target() {
    local output skipped
    quietly cmake -S . -B "$1" -G Ninja
    quietly cmake --build "$1"
    output="$(cmake --build "$1" --target test 2>&1)" ||
        fail_showing "$output" "the suite failed through Ninja's test target"
    grep -qE '^100% tests passed, 0 tests failed out of [1-9]' <<<"$output" ||
        fail_showing "$output" "Ninja's test target did not say that every test passed"
    skipped="$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' <<<"$output" | sort)"
    [ "$skipped" = "$(expected_skips release | sort)" ] ||
        fail_showing "$output" "through Ninja's test target the suite skipped: ${skipped:-nothing}; a release build skips: $(expected_skips release | paste -sd ' ')"
    expect_whole_suite "$1"
    echo "the suite passed through Ninja's test target, skipping only $(paste -sd ' ' <<<"$skipped")"
}
