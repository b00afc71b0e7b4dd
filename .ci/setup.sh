# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. The setup before the first stage: what the current user cannot run, the
# packages of .ci/packages installed where missing, every command checked.

# The stages named that run a user of their own, mount or enter a root, which only root can do.
ROOT_STAGES="as-user install archives source-archive noexec-tree alone"
# The stages that run no test of the program, and so need no test locale.
NO_TEST_STAGES="version format shellcheck function-size manual docs licensing tidy cppcheck bench-sources"

setup() {
    local names=("$@") name packages missing locales=() language steps=()
    # What cannot be done as this user is said first, before anything else runs.
    if [ "$(id -u)" -ne 0 ]; then
        for name in "${names[@]}"; do
            if grep -qw -- "$name" <<<"$ROOT_STAGES"; then
                fail "not root: the stages $ROOT_STAGES run a user of their own, which only root can make; run CI as root, or name other stages"
            fi
        done
    fi
    # Everything root must do for these stages, said at once to a user who is not root: the
    # packages, then the locales.
    packages="$(missing_packages "${names[@]}")"
    missing="$(missing_locales "${names[@]}")"
    [ -z "$missing" ] || mapfile -t locales <<<"$missing"
    if [ "$(id -u)" -ne 0 ] && { [ -n "$packages" ] || [ "${#locales[@]}" -ne 0 ]; }; then
        [ -z "$packages" ] || steps+=("apt-get install $(tr '\n' ' ' <<<"$packages" | sed 's/ $//')")
        for language in "${locales[@]}"; do steps+=("localedef -i $language -f UTF-8 $language.UTF-8"); done
        fail "not root, and these stages need what only root can add; as root: $(printf '%s && ' "${steps[@]}" | sed 's/ && $//')"
    fi
    install_packages "$packages"
    check_tools "${names[@]}"
    git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
        fail "not a git checkout: the lists of files to check come from git"
    for language in "${locales[@]}"; do
        quietly localedef -i "$language" -f UTF-8 "$language.UTF-8"
    done
    export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
    export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"
    # CI's trees build the same suite: one compiler cache, in a tree of CI's own, serves them all
    # (paths taken relative to the checkout, so that a tree's path makes no difference). The
    # alone stage's roots, each a checkout of its own, share one (CIRCLE_AREA_CI_CCACHE).
    export CIRCLE_AREA_SUITE_LAUNCHER=ccache CCACHE_DIR="${CIRCLE_AREA_CI_CCACHE:-$PWD/build-ci-ccache}" \
        CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
    echo "all packages and tools found, the test locales present where a stage needs them, $(machine), $(nproc) cores"
}

# The test locales the stages named need (de_DE, fr_FR), one a line. The locale tests need a
# locale whose decimal point is a comma, and its messages; the build, install and uninstall run
# once in French, whose messages the linker and the C library translate. Stages that run no test
# need neither.
needed_locales() {
    local name
    for name in "$@"; do
        if ! grep -qw -- "$name" <<<"$NO_TEST_STAGES"; then
            printf '%s\n' de_DE fr_FR
            return
        fi
    done
}

# Those of them this machine lacks, one a line.
missing_locales() {
    local language
    for language in $(needed_locales "$@"); do
        grep -qix "$language.utf-\?8" <<<"$(locale -a 2>/dev/null)" || echo "$language"
    done
}

# What setup gives the stages named on a bare machine, one a line: their packages, then their
# test locales. Stages for which it says the same can run in one root that setup made for them.
setup_needs() {
    ci_packages packages "$@"
    needed_locales "$@"
}

# The packages of .ci/packages that the stages named need and that are not installed, one a line.
missing_packages() {
    local package
    while IFS= read -r package; do
        dpkg-query -W -f '${Status}\n' "$package" 2>/dev/null | grep -q ' installed$' ||
            echo "$package"
    done < <(ci_packages packages "$@")
}

# The packages $1 (one a line), installed with apt-get, as root.
install_packages() {
    local packages=() log
    [ -n "$1" ] || return 0
    mapfile -t packages <<<"$1"
    if ! command -v apt-get >/dev/null; then
        fail "missing packages: ${packages[*]}, and no apt-get to install them"
    fi
    echo "installing: ${packages[*]}"
    log="$(mktemp)"
    scratch+=("$log")
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${packages[@]}"; } >"$log" 2>&1 ||
        fail_showing "$(<"$log")" "could not install ${packages[*]}"
}

# Every command that .ci/packages names for the stages named, and the qemu of each architecture
# whose cross compiler they need: Debian 12's qemu-user-static names its emulators
# qemu-ARCH-static; Debian 13's, qemu-ARCH.
check_tools() {
    local missing=() tool commands entry
    commands="$(ci_packages commands "$@")"
    while IFS= read -r tool; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done <<<"$commands"
    for entry in "${CROSS[@]}"; do
        grep -qxF "$(cross_field "${entry%%:*}" 2)-g++" <<<"$commands" || continue
        tool="$(cross_field "${entry%%:*}" 3)"
        command -v "qemu-$tool-static" >/dev/null || command -v "qemu-$tool" >/dev/null ||
            missing+=("qemu-$tool-static")
    done
    [ "${#missing[@]}" -eq 0 ] || fail "missing tools: ${missing[*]}"
}
