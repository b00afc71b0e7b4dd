# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. Stages that break a tree on purpose, where a check must then fail: no
# GoogleTest, a linker option the linker does not know, the facts of another tree, a program
# without its hardening, a broken program that something tries to pass.

# Fails unless the suite of the tree $1, broken on purpose, fails and says $2; prints the first
# line that says it. Further arguments go to ctest.
expect_suite_fails() {
    local tree="$1" words="$2" output
    shift 2
    if output="$(ctest --test-dir "$tree" --output-on-failure --output-junit junit.xml "$@" 2>&1)"; then
        printf '%s\n' "$output"
        fail "the suite of $tree passed"
    fi
    grep -qF -- "$words" <<<"$output" ||
        fail_showing "$output" "the suite of $tree did not say: $words"
    grep -m 1 -F -- "$words" <<<"$output"
}

stage_no_gtest() {
    local output
    quietly cmake -S . -B build-ci-no-gtest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    quietly cmake --build build-ci-no-gtest
    printf '1\n' | build-ci-no-gtest/circle-area | grep -q 'is 3.14159 square inches' ||
        fail "the program built without GoogleTest does not answer"
    expect_suite_fails build-ci-no-gtest 'apt-get install libgtest-dev'
    echo "ctest failed without GoogleTest, saying: apt-get install libgtest-dev"
}

stage_linker_probe() {
    # GNU ld only warns about an unknown -z option; the hardening checks must not take it.
    local probe output
    probe="$(mktemp -d)"
    scratch+=("$probe")
    cat >"$probe/CMakeLists.txt" <<PROBE
cmake_minimum_required(VERSION 3.22)
project(linker-probe LANGUAGES CXX)
include("$PWD/cmake/Options.cmake")
include("$PWD/cmake/Hardening.cmake")
circle_area_harden(link -Wl,-z,circle-area-no-such-option "")
PROBE
    output="$(cmake -S "$probe" -B "$probe/build" 2>&1)"
    rm -rf "$probe"
    grep -qF 'circle-area: -Wl,-z,circle-area-no-such-option not supported: building without it' \
        <<<"$output" || fail_showing "$output" "the check took an unknown -z option"
    echo "the unknown option was refused, with its one-line message"
}

# Configures the tests tree $1 on the facts of the tree $2, and fails unless configuring
# refuses, saying $3 (CMake folds the message's lines, so blanks are compared as one).
expect_facts_refused() {
    local output
    rm -rf "$1"
    if output="$(cmake -S . -B "$1" "-DCIRCLE_AREA_TEST_BUILD=$PWD/$2" 2>&1)"; then
        fail "the tests tree $1 took the facts of $2"
    fi
    grep -qF -- "$3" <<<"$(tr -s '[:space:]' ' ' <<<"$output")" ||
        fail_showing "$output" "the refusal does not say: $3"
}

# The cross build whose facts the facts stage varies: any would do, so the first of CROSS.
FACTS_ARCH="${CROSS[0]%%:*}"

stage_facts() {
    build_cross "$FACTS_ARCH"
    CIRCLE_AREA_TREES=ci-facts- quietly cmake --preset release -DBUILD_TESTING=OFF
    CIRCLE_AREA_TREES=ci-facts- quietly cmake --build --preset release --target circle-area
    facts_copied
    facts_launcher_runs_another build-ci-facts-launcher
    facts_launcher_is_a_program build-ci-facts-launcher
    facts_program_outside build-ci-facts-launcher
}

# The facts of the x86-64 tree, copied into another tree, are refused when configuring.
facts_copied() {
    local copied=build-ci-facts-copied
    rm -rf "$copied"
    mkdir -p "$copied"
    cp build-ci-facts-release/circle-area-facts.cmake "$copied/"
    expect_facts_refused build-ci-facts-copied-tests "$copied" \
        "circle-area: $PWD/$copied/circle-area-facts.cmake describes the tree $PWD/build-ci-facts-release"
    echo "refused: the facts of build-ci-facts-release in $copied"
}

# A tree $1 whose facts are the cross tree's but whose launcher runs the x86-64 program
# whatever it is given: the suite must see that the child is not the program named.
facts_launcher_runs_another() {
    local fake="$1"
    rm -rf "$fake"
    mkdir -p "$fake"
    cp "build-ci-$FACTS_ARCH/circle-area" "$fake/"
    printf '#!/bin/sh\nexec "%s"\n' "$PWD/build-ci-facts-release/circle-area" >"$fake/launcher"
    chmod +x "$fake/launcher"
    sed -e "s|^set(CIRCLE_AREA_TREE .*|set(CIRCLE_AREA_TREE [==[$PWD/$fake]==])|" \
        -e "s|^set(CIRCLE_AREA_PROGRAM .*|set(CIRCLE_AREA_PROGRAM [==[$PWD/$fake/circle-area]==])|" \
        -e "s|^set(CIRCLE_AREA_LAUNCHER .*|set(CIRCLE_AREA_LAUNCHER [==[$PWD/$fake/launcher]==])|" \
        "build-ci-$FACTS_ARCH/circle-area-facts.cmake" >"$fake/circle-area-facts.cmake"
    quietly cmake -S . -B "$fake-tests" -DCMAKE_BUILD_TYPE=Debug "-DCIRCLE_AREA_TEST_BUILD=$PWD/$fake"
    quietly cmake --build "$fake-tests"
    # The harness test is the one that looks at the child; the others talk to whatever answers.
    expect_suite_fails "$fake-tests" 'the child runs' -R '^Program/Harness[.]'
    python3 .ci/junit-verdict.py --outcomes "$fake-tests/junit.xml" \
        Program/Harness.RunsTheProgramNamed/pipes=failed || fail "the harness test did not fail"
    echo "the suite failed on the launcher that runs another program, naming it"
}

# The same tree $1, the launcher a correct program of its own that ignores the one it is given:
# its name is right in /proc, but the program named is not mapped in the child.
facts_launcher_is_a_program() {
    local fake="$1"
    sed -i "s|^set(CIRCLE_AREA_LAUNCHER .*|set(CIRCLE_AREA_LAUNCHER [==[$PWD/build-ci-facts-release/circle-area]==])|" \
        "$fake/circle-area-facts.cmake"
    quietly cmake "$fake-tests"
    quietly cmake --build "$fake-tests"
    expect_suite_fails "$fake-tests" 'is not mapped in the child' -R '^Program/Harness[.]'
    echo "the suite failed on the launcher that is a program of its own: the program is not mapped"
}

# Facts of the right tree $1 whose program lies outside it, through "..".
facts_program_outside() {
    local fake="$1"
    sed -e "s|^set(CIRCLE_AREA_PROGRAM .*|set(CIRCLE_AREA_PROGRAM [==[$PWD/$fake/../build-ci-facts-release/circle-area]==])|" \
        -e "s|^set(CIRCLE_AREA_TREE .*|set(CIRCLE_AREA_TREE [==[$PWD/$fake]==])|" \
        "build-ci-$FACTS_ARCH/circle-area-facts.cmake" >"$fake/circle-area-facts.cmake.new"
    mv "$fake/circle-area-facts.cmake.new" "$fake/circle-area-facts.cmake"
    expect_facts_refused build-ci-facts-outside-tests "$fake" \
        "its program $PWD/$fake/../build-ci-facts-release/circle-area, not the tree"
    echo "refused: a program outside the tree, through .."
}

# The object of the program's own code in the tree $1, from which Hardening.OWN_CODE_NOTE reads,
# relative to the tree, as its facts name it.
own_object() {
    local path
    path="$(sed -n 's/^set(CIRCLE_AREA_OWN_OBJECT \[==\[\(.*\)\]==\])$/\1/p' "$1/circle-area-facts.cmake")"
    [ -n "$path" ] || fail "$1/circle-area-facts.cmake names no object of the program's own code"
    printf '%s\n' "$path"
}

stage_hardening_checks() {
    local tree=build-ci-hardening-checks weak=build-ci-hardening-weak output property
    quietly cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release
    quietly cmake --build "$tree" --target circle-area
    # The same program with none of the properties, in the hardened tree's place.
    quietly cmake -S . -B "$weak" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCIRCLE_AREA_HARDEN=OFF -DCIRCLE_AREA_STATIC=OFF \
        "-DCMAKE_CXX_FLAGS=-fno-pie -fno-stack-protector -fcf-protection=none" \
        "-DCMAKE_EXE_LINKER_FLAGS=-no-pie -Wl,-z,norelro,-z,lazy,-z,execstack"
    quietly cmake --build "$weak"
    cp "$weak/circle-area" "$tree/circle-area"
    local own
    own="$(own_object "$tree")"
    cp -p "$tree/$own" "$tree/$own.hardened"
    cp "$weak/$own" "$tree/$own"
    if output="$(ctest --test-dir "$tree" -L hardening --output-junit junit.xml 2>&1)"; then
        printf '%s\n' "$output"
        fail "the hardening tests passed on a program without hardening"
    fi
    cp -p "$tree/$own.hardened" "$tree/$own"
    # Every property the hardened tree's facts name and test must fail; the machine must pass.
    local facts="$tree/circle-area-facts.cmake" properties wanted=()
    properties="$(sed -n 's/^set(CIRCLE_AREA_PROPERTIES \[==\[\(.*\)\]==\])$/\1/p' "$facts" |
        tr ';' '\n')"
    [ -n "$properties" ] || fail "no properties in $facts"
    for property in $properties; do
        if [ "$property" = MACHINE ]; then
            wanted+=("Hardening.$property=passed")
        elif grep -qxF "set(CIRCLE_AREA_${property}_WITHOUT [==[]==])" "$facts"; then
            wanted+=("Hardening.$property=failed")
        fi
    done
    python3 .ci/junit-verdict.py --outcomes "$tree/junit.xml" "${wanted[@]}" ||
        fail_showing "$output" "the hardening tests did not fail as they must"
    hardening_one_at_a_time "$tree"
}

# The outcomes that the hardening tests of the tree whose facts are the file $1 must have where
# a program lacks the properties $2, into the array named $4: of the properties $3, each one the
# build tests is Hardening.PROPERTY=failed where it is among $2, =passed where not.
hardening_wanted() {
    local -n outcomes="$4"
    local property
    outcomes=()
    for property in $3; do
        grep -qxF "set(CIRCLE_AREA_${property}_WITHOUT [==[]==])" "$1" || continue
        if grep -qw -- "$property" <<<"$2"; then
            outcomes+=("Hardening.$property=failed")
        else
            outcomes+=("Hardening.$property=passed")
        fi
    done
}

# One program a property, in the hardened tree $1's place: built as the Release program is
# (static PIE, every protection), less that property alone. Exactly that property's test fails,
# and a property it takes with it (a program at a fixed address binds nothing at run time); every
# other test passes. x86-64's flags: the other architectures' trees are checked whole above.
hardening_one_at_a_time() {
    local tree="$1" program="$1/circle-area" kept="$1/circle-area.hardened" row name flags fails
    local wanted properties object
    object="$1/$(own_object "$1")"
    [ "$(uname -m)" = x86_64 ] || { echo "one property at a time: x86-64's flags, not $(uname -m)'s"; return; }
    quietly cmake --build "$tree" --target circle-area
    cp "$program" "$kept"
    cp -p "$object" "$object.hardened"
    properties="$(sed -n 's/^set(CIRCLE_AREA_PROPERTIES \[==\[\(.*\)\]==\])$/\1/p' "$tree/circle-area-facts.cmake" | tr ';' ' ')"
    # name|the flags of the Release program's|what takes their place|the tests that must fail
    # A row replaces its flags rather than adding others after them: GCC 14 adds
    # -fcf-protection options up, so that =full then =return is still full.
    local base=" -std=c++17 -O2 -fstack-protector-strong -fcf-protection=full -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -static-pie -fPIE "
    local from to
    for row in "canary|-fstack-protector-strong|-fno-stack-protector|CANARY" \
        "landingPads|-fcf-protection=full|-fcf-protection=return|LANDING_PADS OWN_CODE_NOTE" \
        "relro|-Wl,-z,relro|-Wl,-z,norelro|RELRO" "bindNow|-Wl,-z,now|-Wl,-z,lazy|BIND_NOW" \
        "execStack|-Wl,-z,noexecstack|-Wl,-z,execstack|NOEXECSTACK" \
        "pie|-static-pie -fPIE|-static -no-pie -fno-pie|PIE BIND_NOW" \
        "static|-static-pie -fPIE|-pie -fPIE|STATIC"; do
        IFS='|' read -r name from to fails <<<"$row"
        grep -qF " $from " <<<"$base" || fail "the row $name takes away $from, which the Release program's flags do not hold"
        flags="${base/ $from / $to }"
        # Compiled into the tree's object, which its own code's note is read from, then linked.
        # shellcheck disable=SC2086 # the flags are words
        quietly g++ $flags -c -o "$object" main.cpp
        # shellcheck disable=SC2086 # the flags are words
        quietly g++ $flags -o "$program" "$object"
        hardening_wanted "$tree/circle-area-facts.cmake" "$fails" "$properties" wanted
        ctest --test-dir "$tree" -L hardening --output-junit junit.xml >/dev/null 2>&1 || true
        python3 .ci/junit-verdict.py --outcomes "$tree/junit.xml" "${wanted[@]}" || {
            cp "$kept" "$program"
            cp -p "$object.hardened" "$object"
            fail "a program with $to for $from: the hardening tests did not say exactly that"
        }
        echo "without $name alone ($to for $from): only $fails failed"
    done
    cp "$kept" "$program"
    cp -p "$object.hardened" "$object"
}

# Builds the program of main.cpp with the sed script $2 applied, as the file $1: a program with a
# fault planted on purpose, never kept.
build_broken_program() {
    local source
    source="$(mktemp --suffix=.cpp)"
    sed -e "$2" main.cpp >"$source"
    cmp -s main.cpp "$source" && fail "the sed script '$2' changed nothing in main.cpp"
    quietly g++ -std=c++17 -O2 -static -o "$1" "$source"
    rm -f "$source"
}

stage_loopholes() {
    local tree=build-ci-loopholes work
    work="$(mktemp -d)"
    scratch+=("$work")
    # A sound program of its own, in a tree of its own: the release stage's tree is that stage's.
    quietly cmake -S . -B "$tree-good" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    quietly cmake --build "$tree-good" --target circle-area
    loophole_native_launcher "$tree" "$work"
    loophole_environment_toolchain "$tree" "$work"
    loophole_preload "$tree" "$work"
    loophole_skip_mark "$tree"
    loophole_other_program "$tree"
}

# The test that a broken program fails, whatever tries to pass it.
BROKEN_TEST=Dialogue.WritesBannerPromptAndResultLineExactly

# A native build of the tree $1 whose toolchain file (in $2) names a launcher, a program that
# answers by itself: the launcher is refused, and the suite fails on the tree's broken program.
loophole_native_launcher() {
    local tree="$1" output
    printf 'set(CMAKE_CROSSCOMPILING_EMULATOR [==[%s]==])\n' "$PWD/$tree-good/circle-area" \
        >"$2/launcher.cmake"
    rm -rf "$tree"
    output="$(cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_TOOLCHAIN_FILE=$2/launcher.cmake" 2>&1)" || fail_showing "$output" "configuring $tree failed"
    grep -qF 'CMAKE_CROSSCOMPILING_EMULATOR is ignored' <<<"$(tr -s '[:space:]' ' ' <<<"$output")" ||
        fail_showing "$output" "the launcher of a native build was not refused"
    grep -qxF 'set(CIRCLE_AREA_LAUNCHER [==[]==])' "$tree/circle-area-facts.cmake" ||
        fail "the native build $tree took a launcher"
    quietly cmake --build "$tree"
    build_broken_program "$tree/circle-area" "$(changed_prompt_sed)"
    expect_suite_fails "$tree" "$(changed_prompt)"
    echo "a native build ran no launcher: the suite failed on its own broken program"
}

# A toolchain file in the environment (CMAKE_TOOLCHAIN_FILE, which CMake reads from there) that
# calls this machine's build "cross", for this machine's own processor, and names a launcher that
# answers by itself: the launcher is refused, configure says which program the suite runs, and the
# suite fails on the tree's broken program.
loophole_environment_toolchain() {
    local tree="$1-environment" output
    printf '%s\n' 'set(CMAKE_SYSTEM_NAME Linux)' "set(CMAKE_SYSTEM_PROCESSOR $(uname -m))" \
        "set(CMAKE_CROSSCOMPILING_EMULATOR [==[$PWD/$1-good/circle-area]==])" >"$2/cross.cmake"
    rm -rf "$tree"
    output="$(CMAKE_TOOLCHAIN_FILE="$2/cross.cmake" cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Debug 2>&1)" ||
        fail_showing "$output" "configuring $tree failed"
    grep -qF 'CMAKE_CROSSCOMPILING_EMULATOR is ignored' <<<"$(tr -s '[:space:]' ' ' <<<"$output")" ||
        fail_showing "$output" "the launcher of a toolchain file in the environment was not refused"
    grep -qxF -- "-- circle-area: the suite runs $PWD/$tree/circle-area itself" <<<"$output" ||
        fail_showing "$output" "configuring $tree did not name the program the suite runs"
    CMAKE_TOOLCHAIN_FILE="$2/cross.cmake" quietly cmake --build "$tree"
    build_broken_program "$tree/circle-area" "$(changed_prompt_sed)"
    expect_suite_fails "$tree" "$(changed_prompt)"
    echo "a toolchain file in the environment, calling this machine's build cross: no launcher, and the suite failed on the broken program"
}

# A library (built in $2) preloaded on ctest that ends the test binary with status 0 before it
# can fail: the broken program of the tree $1 fails all the same.
loophole_preload() {
    cat >"$2/exit0.c" <<'C'
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static void pass(void) { _exit(0); }
__attribute__((constructor)) static void start(void)
{
    if (strcmp(program_invocation_short_name, "circle-area-tests") == 0) atexit(pass);
}
C
    quietly gcc -shared -fPIC -o "$2/exit0.so" "$2/exit0.c"
    LD_PRELOAD="$2/exit0.so" ctest --test-dir "$1" --output-junit junit.xml >/dev/null 2>&1 || true
    python3 .ci/junit-verdict.py --outcomes "$1/junit.xml" "$BROKEN_TEST=failed" ||
        fail "a library preloaded on ctest made the broken program pass"
    echo "a library preloaded on ctest changed nothing: the broken program failed"
}

# A broken program in the tree $1 that writes GoogleTest's skip mark on its standard error:
# its tests fail, never skip.
loophole_skip_mark() {
    build_broken_program "$1/circle-area" \
        "$(changed_prompt_sed)"'; /^int main()$/,/^{$/ s/^{$/{ std::fputs("[  SKIPPED ]\\n", stderr);/'
    expect_suite_fails "$1" "$(changed_prompt)"
    python3 .ci/junit-verdict.py --outcomes "$1/junit.xml" "$BROKEN_TEST=failed" ||
        fail "a program that writes [  SKIPPED ] turned its failures into skips"
    echo "a program writing '[  SKIPPED ]' failed, not skipped"
}

# Facts of the right tree $1 that name another program inside it: refused.
loophole_other_program() {
    mkdir -p "$1/good"
    cp "$1-good/circle-area" "$1/good/circle-area"
    sed -i "s|^set(CIRCLE_AREA_PROGRAM .*|set(CIRCLE_AREA_PROGRAM [==[$PWD/$1/good/circle-area]==])|" \
        "$1/circle-area-facts.cmake"
    expect_facts_refused build-ci-loopholes-tests "$1" "its program $PWD/$1/good/circle-area, not the tree"
    echo "refused: facts naming $1/good/circle-area"
}

# One program a hardening flag of the cross build $1, in its tree's place: compiled (into the
# tree's own object, which Hardening.OWN_CODE_NOTE reads) and linked by its own compiler with its
# tree's own flags, one flag (or one part of it) taken away. Exactly
# the properties that flag gives fail in the $1-tests tree, and every other property it tests
# passes. A row whose flag the tree does not use (a static program at a fixed address has no
# -static-pie) is named and left out; a run in which no row applied fails.
# The property note names what every object linked in has; where the toolchain's start files and
# libraries have it too (Debian 13's aarch64), the program's note loses what main.cpp's object loses.
NOTE_PROPERTY=CONTROL_FLOW_NOTE
# kind|the flag|what takes its place|the tests that must fail
HARDENING_ROWS=("compile|-fstack-protector-strong|-fno-stack-protector|CANARY"
    "link|-Wl,-z,relro|-Wl,-z,norelro|RELRO" "link|-Wl,-z,now|-Wl,-z,lazy|BIND_NOW"
    "link|-Wl,-z,noexecstack|-Wl,-z,execstack|NOEXECSTACK"
    "link|-static-pie|-static -no-pie|PIE BIND_NOW" "link|-static-pie|-pie|STATIC"
    "link|-static|-no-pie|STATIC"
    "compile|-mbranch-protection=standard|-mbranch-protection=bti|RETURN_SIGNING $NOTE_PROPERTY OWN_CODE_NOTE"
    "compile|-mbranch-protection=standard|-mbranch-protection=none|LANDING_PADS RETURN_SIGNING $NOTE_PROPERTY OWN_CODE_NOTE")
hardening_each_flag() {
    local tree="build-ci-$1" tests="build-ci-$1-tests" dir compiler compile link object
    local kept row kind from to fails wanted properties used applied=0 own
    dir="$tree/CMakeFiles/circle-area.dir"
    compiler="$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$tree"/CMakeFiles/*/CMakeCXXCompiler.cmake)"
    compile="$(sed -n 's/^CXX_DEFINES = //p; s/^CXX_FLAGS = //p' "$dir/flags.make" | tr '\n' ' ')"
    # The link as the tree runs it, less its map, which stays the tree's.
    link="$(sed -e 's/ -Wl,-Map=[^ ]*//' "$dir/link.txt")"
    [[ -n "$compiler" && -n "$compile" && -n "$link" ]] || fail "$tree: no compile or link command to vary"
    properties="$(sed -n 's/^set(CIRCLE_AREA_PROPERTIES \[==\[\(.*\)\]==\])$/\1/p' "$tree/circle-area-facts.cmake" | tr ';' ' ')"
    kept="$(mktemp)"
    own="$(own_object "$tree")"
    object="$PWD/$tree/$own"
    cp -p "$object" "$object.kept"
    cp "$tree/circle-area" "$kept"
    for row in "${HARDENING_ROWS[@]}"; do
        IFS='|' read -r kind from to fails <<<"$row"
        hardening_wanted "$tree/circle-area-facts.cmake" "$fails" "$properties" wanted
        if ! grep -q '=failed' <<<"${wanted[*]}"; then
            echo "$1 without $from: this build does not test $fails"
            continue
        fi
        used="$link"
        [ "$kind" = link ] || used="$compile"
        grep -qe " $from " <<<" $used " || { echo "$1 without $from: not a flag of its $kind"; continue; }
        varied_program "$tree" "$compiler" "$compile" "$link" "$own" "$kind" "$from" "$to"
        CIRCLE_AREA_TEST_BUILD="$PWD/$tree" ctest --test-dir "$tests" -L hardening \
            --output-junit junit.xml >/dev/null 2>&1 || true
        python3 .ci/junit-verdict.py --outcomes "$tests/junit.xml" "${wanted[@]}" || {
            cp "$kept" "$tree/circle-area"
            cp -p "$object.kept" "$object"
            fail "$1 with $to for $from: the hardening tests did not fail exactly $fails"
        }
        cp -p "$object.kept" "$object"
        echo "$1 with $to for $from: only $(sed -n 's/^Hardening[.]\(.*\)=failed$/\1/p' <(printf '%s\n' "${wanted[@]}") | tr '\n' ' ')failed"
        applied=$((applied + 1))
    done
    cp "$kept" "$tree/circle-area"
    rm -f "$kept" "$object.kept"
    [ "$applied" -gt 0 ] || fail "$1: no flag of the tree was taken away, so nothing was checked"
}

# The program of the tree $1 made again with $8 in place of its $6 ("compile" or "link") flag $7:
# compiled by the compiler $2 with the tree's flags $3 into its object of the program's own code
# $5 (relative to the tree), and linked by the tree's link command $4; or the tree's own object
# linked by that command so changed.
varied_program() {
    local tree="$1" compiler="$2" compile="$3" link="$4" own="$5" kind="$6" from="$7" to="$8"
    local flags linked
    if [ "$kind" = compile ]; then
        flags=" $compile "
        flags="${flags/ $from / $to }"
        # shellcheck disable=SC2086 # the tree's flags are words
        quietly "$compiler" $flags -c main.cpp -o "$PWD/$tree/$own"
        linked="${link/\"$own\"/\"$PWD/$tree/$own\"}"
    else
        linked=" $link "
        linked="${linked/ $from / $to }"
    fi
    (cd "$tree" && quietly sh -c "$linked")
}

# A tree that an earlier run, or another stage, configured otherwise decides nothing: in a clone
# whose release tree has passed and then been configured without its tests (as a stage once did
# to the release stage's tree), a test planted to fail makes the release stage fail.
stage_stale_cache() {
    local work output
    work="$(mktemp -d)"
    scratch+=("$work")
    clone_checkout "$work/src"
    (cd "$work/src" && stage_release >/dev/null) || fail "the release stage failed in a clone of this commit"
    quietly cmake -S "$work/src" -B "$work/src/build-ci-release" -DBUILD_TESTING=OFF
    printf '%s\n' 'TEST(Planted, FailsOnPurpose) { FAIL() << "planted to fail"; }' >>"$work/src/tests/test_main.cpp"
    if output="$(cd "$work/src" && stage_release 2>&1)"; then
        printf '%s\n' "$output"
        fail "the release stage passed on a tree an earlier run had configured, missing the planted test"
    fi
    grep -qF 'Planted.FailsOnPurpose' <<<"$output" ||
        fail_showing "$output" "the release stage failed, but not on the planted test"
    echo "a second release run, on a tree configured without tests, built and failed the planted test"
}

# A build tree on a file system mounted noexec, where no program the configure checks build can
# run: configuring stops, saying so, rather than taking the static PIE's failed run for a
# toolchain without one and building a static program at a fixed address.
stage_noexec_tree() {
    local work output propagation=private
    work="$(mktemp -d)"
    scratch+=("$work")
    # In a chroot (CI's roots), / is no mount point whose propagation can change; the root's own
    # mount namespace already keeps the mount from this machine.
    mountpoint -q / || propagation=unchanged
    # shellcheck disable=SC2016 # the inner shell expands them
    if output="$(unshare --mount --propagation "$propagation" bash -c 'mount -t tmpfs -o noexec tmpfs "$1" &&
        cmake -S . -B "$1/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF' noexec "$work" 2>&1)"; then
        printf '%s\n' "$output"
        fail "a build tree where no program runs configured"
    fi
    grep -qF 'circle-area: a plain program the configure checks build cannot run in' <<<"$(tr -s '[:space:]' ' ' <<<"$output")" ||
        fail_showing "$output" "configuring a tree where no program runs did not say so"
    echo "a build tree mounted noexec: configuring stopped, saying no program runs there"
}

# A user's own flags that a static program cannot take: a sanitizer (whose runtime no notice
# covers) and another linker (whose map the notices cannot read). The Release build says in one
# line that it links dynamically, and the program answers; a static link would stop at its notices.
stage_user_flags() {
    local row variable value said tree=build-ci-user-flags output
    for row in "CXXFLAGS|-fsanitize=undefined|-- circle-area: -fsanitize= in the flags given: sanitizer builds are linked dynamically" \
        "LDFLAGS|-fuse-ld=lld|-- circle-area: the notices of a static program are read from GNU ld's map, and -fuse-ld=lld links with another linker: linking dynamically"; do
        IFS='|' read -r variable value said <<<"$row"
        rm -rf "$tree"
        output="$(env "$variable=$value" cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF 2>&1)" ||
            fail_showing "$output" "configuring with $variable=$value failed"
        grep -qF -- "$said" <<<"$output" ||
            fail_showing "$output" "configuring with $variable=$value did not say: $said"
        quietly env "$variable=$value" cmake --build "$tree" --target circle-area
        printf '1\n' | "$tree/circle-area" | grep -qF ' 3.14159 ' || fail "the program built with $variable=$value does not answer"
        file -b "$tree/circle-area" | grep -qF 'dynamically linked' || fail "$tree/circle-area ($variable=$value) is not linked dynamically"
        echo "$variable=$value: linked dynamically, saying so, and the program answers"
    done
}

# The dev preset's tree of the stage $1, a tree of its own (build-ci-STAGE-dev), configured
# afresh, its program and suite built.
built_dev_tree() {
    quietly env CIRCLE_AREA_TREES="ci-$1-" cmake --preset dev --fresh
    quietly env CIRCLE_AREA_TREES="ci-$1-" cmake --build --preset dev
}

# A TMPDIR the suite cannot use (missing, a file, relative): exactly one test fails, naming it,
# and every other passes, its files made in /tmp.
stage_tmpdir() {
    local tree=build-ci-tmpdir-dev tmpdir output failed
    built_dev_tree tmpdir
    for tmpdir in /nonexistent/circle-area /etc/hostname relative/directory; do
        output="$(TMPDIR="$tmpdir" ctest --test-dir "$tree" --output-on-failure 2>&1)" &&
            fail_showing "$output" "the suite passed with TMPDIR=$tmpdir"
        failed="$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Failed).*/\1/p' <<<"$output")"
        [ "$failed" = Environment.TemporaryDirectory ] ||
            fail_showing "$output" "with TMPDIR=$tmpdir, these failed: $failed"
        grep -qF "TMPDIR='$tmpdir'" <<<"$output" ||
            fail_showing "$output" "with TMPDIR=$tmpdir, the failure does not name it"
        echo "TMPDIR=$tmpdir: Environment.TemporaryDirectory alone failed, naming it"
    done
}

# The suite under a user's own hard limits, as a container or a login may set them: each passes
# as the dev preset's suite does, but that 64 open files also skip the one row that holds more,
# naming the limit.
stage_limits() {
    local tree=build-ci-limits-dev limits output expected
    built_dev_tree limits
    expected="$tree/expected-skips.txt"
    for limits in "-Hs 8192" "-v 8388608" "-f 1000000" "-n 64"; do
        # shellcheck disable=SC2016 # the inner shell expands them
        output="$(bash -c 'ulimit $1 && exec ctest --test-dir "$2" --output-on-failure --output-junit junit.xml' \
            limits "$limits" "$tree" 2>&1)" ||
            fail_showing "$output" "the suite failed under ulimit $limits"
        expected_skips dev >"$expected"
        [ "$limits" != "-n 64" ] || echo Diagnostics.LinesOfRunsSharingStandardErrorNeverMix >>"$expected"
        python3 .ci/junit-verdict.py "$tree/junit.xml" "$expected" ||
            fail "under ulimit $limits, the suite did not pass as the dev preset's must"
        [ "$limits" != "-n 64" ] || grep -qF 'hard limit on open files (64, ulimit -Hn)' "$tree/junit.xml" ||
            fail "under ulimit -n 64, the skip does not name the limit"
        echo "ulimit $limits: as the dev preset's suite"
    done
}
