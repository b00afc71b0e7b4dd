# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. Helpers that every stage uses: failing, quiet commands, the tracked files, the
# version, the files an install gives, the cross builds, the packages, the user of a stage's own.

fail() {
    echo "ci: $*" >&2
    exit 1
}

# Fails with the reason $2..., showing first the output $1 of what failed, which holds its cause.
fail_showing() {
    printf '%s\n' "$1" >&2
    shift
    fail "$@"
}

# Runs a command with its output held back, and shows that output only if the command fails.
quietly() {
    local log
    log="$(mktemp)"
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        fail "failed: $*"
    fi
    rm -f "$log"
}

# The tracked files matching the patterns, one a line; fails where none matches.
tracked() {
    local files
    files="$(git ls-files -- "$@")"
    [ -n "$files" ] || fail "no tracked file matches $*"
    printf '%s\n' "$files"
}

# A clone of this checkout's commit at $1, sharing none of its files, and quiet where the
# checkout is itself a detached clone (as another user's is).
clone_checkout() {
    git -c advice.detachedHead=false clone --quiet --no-hardlinks . "$1"
}

# The version that CMakeLists.txt sets.
project_version() {
    local version
    version="$(sed -n 's/^project(circle-area VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
    [ -n "$version" ] || fail "no project(circle-area VERSION ...) in CMakeLists.txt"
    printf '%s\n' "$version"
}

# The README's one-line test command, taken from the README itself so that CI runs what it says.
readme_test_command() {
    local command
    command="$(awk '/^## Build and test/ { found = 1 } found && /^cmake / { print; exit }' README.md)"
    [ -n "$command" ] || fail "no test command under '## Build and test' in README.md"
    printf '%s\n' "$command"
}

# Fails unless the files under the directory $1 are exactly the other arguments.
expect_files() {
    local directory="$1" listing
    shift
    listing="$(cd "$directory" && find . -type f | sed 's|^\./||' | sort)"
    diff <(printf '%s\n' "$@" | sort) <(printf '%s\n' "$listing") ||
        fail "$directory does not hold exactly the expected files"
}

# The files an install gives under its prefix $2: where the program is static ($1 = static),
# with the notices of the libraries linked in and the text of each licence they name, and
# nothing else; none of them where it is dynamic.
installed_files() {
    printf '%s\n' bin/circle-area share/man/man1/circle-area.1 share/doc/circle-area/LICENSE \
        share/doc/circle-area/NEWS share/doc/circle-area/README.md
    if [ "$1" = static ]; then
        printf '%s\n' share/doc/circle-area/THIRD-PARTY-NOTICES
        named_licences "$2/share/doc/circle-area/THIRD-PARTY-NOTICES" |
            sed 's|.*|share/doc/circle-area/&.txt|'
    fi
}

# The licences that the notice $1 names in its list ("- TITLE: EXPRESSION"), one identifier a
# line, the licence and its exception apart; fails where it names none.
named_licences() {
    local named
    named="$(sed -n 's/^- [^:]*: //p' "$1" | sed 's/ AND /\n/g; s/ WITH /\n/g' | sort -u)"
    [ -n "$named" ] || fail "$1 names no licence"
    printf '%s\n' "$named"
}

# Fails unless a staged install of the build tree $1 gives exactly installed_files $2.
expect_staged_install() {
    local stage listing files
    stage="$(mktemp -d)"
    scratch+=("$stage")
    DESTDIR="$stage" quietly cmake --install "$1" --prefix /usr
    listing="$(installed_files "$2" "$stage/usr")"
    mapfile -t files <<<"$listing"
    expect_files "$stage/usr" "${files[@]}"
    DESTDIR="$stage" quietly cmake --build "$1" --target uninstall
    [ -z "$(ls -A "$stage")" ] || fail "the uninstall left files in $stage"
    rm -rf "$stage"
    echo "$1 installs exactly: ${files[*]}"
}

# A user id for a stage's other user: no account, no process and, where it is checked, no file
# has it. It is taken from this shell's process id, so two CI runs on one machine never share it,
# nor two runs of a stage side by side.
# Waits for the background job $1, which makes the file $2 once it has passed, and returns
# whether it did. The file tells, not wait: bash forgets a child's status once its process id is
# taken again, as a long stage may see on a machine of 32768 ids; then wait returns at once.
job_passed() {
    wait "$1" 2>/dev/null || true
    [ -e "$2" ]
}

free_uid() {
    local uid=$((200000 + BASHPID))
    while getent passwd "$uid" >/dev/null ||
        [ -n "$(find /proc -maxdepth 1 -name '[0-9]*' -uid "$uid" -print -quit 2>/dev/null)" ]; do
        uid=$((uid + 1000000))
    done
    echo "$uid"
}

# The Debian release of this machine, such as debian-12.
machine() {
    (
        # shellcheck disable=SC1091
        . /etc/os-release
        printf '%s-%s\n' "${ID:-unknown}" "${VERSION_ID:-unknown}"
    )
}

# The reference of developers and packagers, whose lists the docs stage checks.
# shellcheck disable=SC2034 # read by the stages in the other files
REFERENCE=doc/reference.md

# A field of the architecture $1's file, cmake/arch/$1.cmake: the value of its
# set(CIRCLE_AREA_ARCH_$2 VALUE) line, without the quotes; nothing where it has none.
arch_field() {
    [ -f "cmake/arch/$1.cmake" ] || fail "no architecture $1 (cmake/arch/$1.cmake)"
    sed -n "s/^set(CIRCLE_AREA_ARCH_$2 \"\{0,1\}\([^\")]*\)\"\{0,1\})\$/\1/p" "cmake/arch/$1.cmake"
}

# The architectures of cmake/arch/ that are cross-built and run here under qemu (those that name
# one), each NAME:TRIPLET:QEMU:FILE_MACHINE:BYTE_ORDER:DEBIAN, made from its file.
CROSS=()
for arch_file in cmake/arch/*.cmake; do
    arch_name="$(basename "$arch_file" .cmake)"
    [ -n "$(arch_field "$arch_name" QEMU)" ] || continue
    CROSS+=("$(printf '%s:' "$arch_name" "$(arch_field "$arch_name" TRIPLET)" \
        "$(arch_field "$arch_name" QEMU)" "$(arch_field "$arch_name" FILE_MACHINE)" \
        "$(arch_field "$arch_name" BYTE_ORDER)" "$(arch_field "$arch_name" DEBIAN)" | sed 's/:$//')")
done
unset arch_file arch_name
[ "${#CROSS[@]}" -gt 0 ] || fail "no architecture in cmake/arch/ names a qemu"

# The workflow presets of CMakePresets.json, one a line, sorted; fails where there is none.
workflow_presets() {
    local presets
    presets="$(cmake --list-presets=workflow | sed -n 's/^  "\(.*\)".*/\1/p' | sort)"
    [ -n "$presets" ] || fail "no workflow presets"
    printf '%s\n' "$presets"
}

# Whether the word $1 is one of the words after it. Never printf into grep -q: grep leaving at
# its match can end printf, still writing the rest, by SIGPIPE, which pipefail takes for no match.
is_one_of() {
    local word="$1" other
    shift
    for other in "$@"; do [ "$other" != "$word" ] || return 0; done
    return 1
}

# Field $2 (1 to 6) of the cross build $1.
cross_field() {
    local entry
    for entry in "${CROSS[@]}"; do
        if [ "${entry%%:*}" = "$1" ]; then
            cut -d: -f"$2" <<<"$entry"
            return
        fi
    done
    fail "no cross build $1"
}

# The qemu that runs programs of the cross build $1: Debian 12 names it qemu-ARCH-static;
# Debian 13's qemu-user, static too, qemu-ARCH.
cross_qemu() {
    local name
    name="$(cross_field "$1" 3)"
    command -v "qemu-$name-static" || command -v "qemu-$name" || fail "no qemu-$name"
}

# Whether the cross toolchain of $1 has the start file of a static PIE (Debian 12 has it for
# aarch64 only), read from the toolchain itself rather than from the build's own check.
has_static_pie() {
    local triplet
    triplet="$(cross_field "$1" 2)"
    [ -e "$("$triplet-g++" -print-file-name=rcrt1.o)" ]
}

# The table of .ci/packages, less its comments, with @cross made the architectures' stages, and a
# line for each architecture's cross compiler.
packages_table() {
    local entry stages first=,facts cross
    cross="$(printf '%s\n' "${CROSS[@]}" | cut -d: -f1 | paste -sd,)"
    sed -e '/^#/d' -e '/^$/d' -e "s/\([@,]\)cross\b/\1$cross/" .ci/packages
    for entry in "${CROSS[@]}"; do
        stages="${entry%%:*},archives$first"
        first=""
        printf 'g++-%s %s-g++ @%s\n' "$(cut -d: -f2 <<<"$entry")" "$(cut -d: -f2 <<<"$entry")" "$stages"
    done
}

# The Debian packages of .ci/packages that the stages named after the first argument need, one a
# line; with "commands" as the first argument, the commands CI needs from them instead. A line
# that ends with "@STAGE,STAGE..." is a package only those stages need.
ci_packages() {
    local field=1
    [ "$1" = commands ] && field=2
    shift
    # Debian 13's qemu-user-static is a transitional package that pulls in systemd: its
    # qemu-user holds the same emulators.
    local qemu=qemu-user-static
    [ "$(machine)" = debian-12 ] || qemu="qemu-user"
    packages_table | sed -e "s/^qemu-user-static\b/$qemu/" |
        awk -v field="$field" -v stages=" $* " '
        {
            last = NF
            if ($NF ~ /^@/) {
                last = NF - 1
                n = split(substr($NF, 2), only, ",")
                needed = 0
                for (i = 1; i <= n; i++) if (index(stages, " " only[i] " ")) needed = 1
                if (!needed) next
            }
        }
        field == 1 { print $1 } field == 2 { for (i = 2; i <= last; i++) print $i }'
}

# Fails unless ctest in the tree $1 holds every test the suite lists, less the slow one.
expect_whole_suite() {
    local listed discovered
    listed="$(env -i "$1/tests/circle-area-tests" --gtest_list_tests \
        --gtest_filter=-Waiting.AnswersAfterMoreThanAMinute | grep -c '^  ' || true)"
    # CTest's own JSON list of the tests, less the hardening ones, which are not GoogleTest's.
    discovered="$(ctest --test-dir "$1" --show-only=json-v1 | python3 -c '
import json, sys
tests = json.load(sys.stdin)["tests"]
labels = lambda t: [l for p in t.get("properties", []) if p["name"] == "LABELS" for l in p["value"]]
print(sum(1 for t in tests if "hardening" not in labels(t)))')"
    { [ "$listed" -gt 0 ] && [ "$listed" -eq "$discovered" ]; } ||
        fail "$1: ctest holds $discovered of the suite's $listed tests"
    echo "$1: ctest holds all $listed of the suite's tests"
}

# Fails, naming them, where files of the checkout (CI's own trees aside) no longer belong to its
# owner: a clone that shared the tree's objects, then handed to another user, would do that.
expect_tree_owned() {
    local owner strays
    owner="$(stat -c %u .)"
    # find may have more to say than head takes: its SIGPIPE is no failure of this check.
    strays="$({ find . -path './build-ci-*' -prune -o ! -user "$owner" -print || true; } | head -n 5)"
    [ -z "$strays" ] || fail "files of the checkout no longer belong to user $owner: $strays"
}

# The prompt as the tests' one constant of the texts holds it (tests/dialogue_text.hpp).
tests_prompt() {
    local prompt
    prompt="$(sed -n 's/^inline constexpr std::string_view PROMPT = "\(.*\)";$/\1/p' tests/dialogue_text.hpp)"
    [ -n "$prompt" ] || fail "no PROMPT in tests/dialogue_text.hpp"
    printf '%s\n' "$prompt"
}

# The prompt in capitals: what a program with the fault changed_prompt_sed plants writes.
changed_prompt() {
    local prompt
    prompt="$(tests_prompt)"
    printf '%s\n' "${prompt^^}"
}

# A sed script that writes main.cpp's prompt in capitals, whatever its words: a fault planted on
# purpose, which the suite must see. The words come from the tests' constant.
changed_prompt_sed() {
    printf 's/%s/%s/\n' "$(tests_prompt | sed 's/[][\/.*^$]/\\&/g')" "$(changed_prompt | sed 's/[\/&]/\\&/g')"
}

# A user of its own for the stages that run as root and as another user: the user id in the
# caller's variable named $1; in $2 a directory on a tmpfs that the user owns, holding a clone
# of the commit in src; in the array $3 the command that runs what follows it as that user. The
# user has no home and no entry in /etc/passwd: nothing but its directory is its to write.
another_user() {
    local -n other_user="$1" other_work="$2" other_command="$3"
    other_user="$(free_uid)"
    other_work="$(mktemp -d /dev/shm/circle-area-ci.XXXXXX)"
    # Its installs' lock directory (cmake/InstallLock.cmake) goes with it.
    scratch+=("$other_work" "/run/lock/circle-area-$other_user" "/tmp/circle-area-$other_user")
    [ "$(stat -f -c %T "$other_work")" = tmpfs ] || fail "$other_work is not on a tmpfs"
    chown "$other_user:$other_user" "$other_work"
    other_command=(setpriv "--reuid=$other_user" "--regid=$other_user" --clear-groups env -i
        "PATH=$PATH" "HOME=$other_work" "TMPDIR=$other_work"
        "CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL"
        "CIRCLE_AREA_TREES=$CIRCLE_AREA_TREES" "CIRCLE_AREA_CI_STAGE=$current")
    # A bundle of the commit: git refuses to read a repository that another user owns.
    git bundle create --quiet "$other_work/commit.bundle" HEAD
    "${other_command[@]}" git -c advice.detachedHead=false -c init.defaultBranch=main clone \
        --quiet "$other_work/commit.bundle" "$other_work/src"
}
