# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. The install and the uninstall, as root and as a user of their own: every
# case a prefix of its own, checked before and after.

# The files and directories under $1, one a line, with their types; "absent" if $1 is not there.
listing_of() {
    if [ -e "$1" ]; then (cd "$1" && find . -printf '%y %p\n' | sort); else echo absent; fi
}

# Runs the uninstall target of the tree $2 (the command after $2 and $3 sets its environment)
# and fails unless it ends with status $3 (0, or 1 for any failure); its output goes to the
# caller's variable named $1.
uninstall_expecting() {
    local -n uninstall_output="$1"
    local tree="$2" want="$3" status=0
    shift 3
    uninstall_output="$("$@" cmake --build "$tree" --target uninstall 2>&1)" || status=1
    [ "$status" -eq "$want" ] ||
        fail_showing "$uninstall_output" "uninstall of $tree: status $status, not $want"
}

# Fails unless the uninstall's output $1 holds the line "circle-area: ..." that names $2.
expect_said() {
    grep -qF -- "$2" <<<"$1" || fail_showing "$1" "the uninstall did not say: $2"
}

# The install and the uninstall of the built tree $1, in scratch directories under $2, as
# whoever runs this: each case a prefix of its own, checked before and after.
install_checks() {
    local check
    for check in staged odd_prefix beside_users_files relative_destdir users_bin at_once \
        from_two_trees bracketed_records two_prefixes reconfigured unreadable modes shared_directory \
        symlink_mode; do
        "install_$check" "$1" "$2"
    done
}

# A staged install, then an uninstall without DESTDIR: refused, the real prefix's own file
# untouched, the staged files kept; with the DESTDIR, all of it gone.
# This user's installs' lock directories (cmake/InstallLock.cmake) and what they hold.
install_locks() {
    local directory
    for directory in "/run/lock/circle-area-$(id -u)" "/tmp/circle-area-$(id -u)"; do
        [ ! -e "$directory" ] || find "$directory" | sort
    done
}

install_staged() {
    local tree="$1" prefix="$2/real" stage="$2/stage" before out locks
    mkdir -p "$prefix/bin"
    echo sentinel >"$prefix/bin/circle-area"
    before="$(listing_of "$prefix")"
    locks="$(install_locks)"
    DESTDIR="$stage" quietly cmake --install "$tree" --prefix "$prefix"
    # A packaging install writes nothing outside DESTDIR and the tree: no lock file either.
    [ "$(install_locks)" = "$locks" ] ||
        fail "a staged install wrote outside DESTDIR and the tree: $(install_locks)"
    uninstall_expecting out "$tree" 1 env -u DESTDIR
    expect_said "$out" "uninstall refused, nothing removed: DESTDIR is '', but this tree installed under DESTDIR='$stage'"
    [ "$(cat "$prefix/bin/circle-area")" = sentinel ] || fail "the uninstall touched the real prefix"
    [ -f "$stage$prefix/bin/circle-area" ] || fail "the refused uninstall removed the staged program"
    uninstall_expecting out "$tree" 0 env DESTDIR="$stage"
    [ ! -e "$stage" ] || fail "the staged uninstall left $stage: $(listing_of "$stage")"
    [ "$(listing_of "$prefix")" = "$before" ] || fail "the real prefix changed"
    echo "a staged install: refused without its DESTDIR, the real prefix untouched; removed with it"
}

# A fresh prefix, with a ";" and a blank in its name, beside a file named as its part before the
# ";": none of it afterwards, and the other file untouched.
# CMAKE_INSTALL_MODE=SYMLINK in the environment, which would make CMake link the prefix's files
# into the build tree: the install copies them all the same, and the uninstall leaves nothing.
install_symlink_mode() {
    local tree="$1" prefix="$2/symlink-mode" out links
    CMAKE_INSTALL_MODE=SYMLINK quietly cmake --install "$tree" --prefix "$prefix"
    links="$(find "$prefix" -type l)"
    [ -z "$links" ] || fail "CMAKE_INSTALL_MODE=SYMLINK installed links: $links"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    [ ! -e "$prefix" ] || fail "the uninstall left $prefix: $(listing_of "$prefix")"
    echo "CMAKE_INSTALL_MODE=SYMLINK: the install copied, and the uninstall left nothing"
}

install_odd_prefix() {
    local tree="$1" base="$2" prefix="$2/semi;colon dir" out
    echo unrelated >"$base/semi"
    quietly cmake --install "$tree" --prefix "$prefix"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    [ ! -e "$prefix" ] || fail "the uninstall left $prefix: $(listing_of "$prefix")"
    [ "$(cat "$base/semi")" = unrelated ] || fail "the uninstall touched $base/semi"
    echo "a fresh prefix named with ';' and a blank: gone again, the file beside it untouched"
}

# A prefix that already holds what a prefix holds keeps it all; a file changed since the install
# and a documents directory that is now the user's own symlink are left and named. Once the user
# has put the documents back and taken the changed page away, the uninstall finishes what is
# left, and the prefix is as it was.
install_beside_users_files() {
    local tree="$1" base="$2" prefix="$2/usual" before out
    mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/doc/other" "$base/own-docs"
    echo other >"$prefix/share/doc/other/README"
    before="$(listing_of "$prefix")"
    quietly cmake --install "$tree" --prefix "$prefix"
    echo '.\" changed' >>"$prefix/share/man/man1/circle-area.1"
    mv "$prefix/share/doc/circle-area"/* "$base/own-docs/"
    rmdir "$prefix/share/doc/circle-area"
    ln -s "$base/own-docs" "$prefix/share/doc/circle-area"
    uninstall_expecting out "$tree" 1 env -u DESTDIR
    expect_said "$out" "circle-area: left in place: $prefix/share/man/man1/circle-area.1: changed since the install"
    expect_said "$out" "circle-area: left in place: $prefix/share/doc/circle-area: a symlink where the install made a directory"
    expect_said "$out" "circle-area: uninstall incomplete"
    [ -f "$base/own-docs/NEWS" ] || fail "the uninstall removed a file through the user's symlink"
    [ ! -e "$prefix/bin/circle-area" ] || fail "the uninstall left the unchanged program"
    rm "$prefix/share/man/man1/circle-area.1" "$prefix/share/doc/circle-area"
    mv "$base/own-docs" "$prefix/share/doc/circle-area"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    expect_said "$out" "circle-area: already gone: $prefix/share/man/man1/circle-area.1"
    [ "$(listing_of "$prefix")" = "$before" ] ||
        { diff <(printf '%s\n' "$before") <(listing_of "$prefix") || true; fail "the prefix is not as it was (before <, after >)"; }
    echo "a changed file and a symlinked documents directory: left and named; the prefix as it was"
}

# A relative DESTDIR, with a trailing slash, and a prefix with repeated slashes: recorded as the
# absolute paths they name, from where the install ran. The uninstall, which runs in the build
# tree, refuses a relative DESTDIR and takes the absolute one with or without its slash. The
# files are write-protected and the uninstall's input is a terminal at its end, where rm would
# ask, read "no" and keep them: they go all the same.
install_relative_destdir() {
    local absolute stage="$2/elsewhere/stage" stage_left status=0 out
    absolute="$(cd "$1" && pwd)"
    mkdir "$2/elsewhere"
    (cd "$2/elsewhere" && DESTDIR=stage/ quietly cmake --install "$absolute" --prefix /usr//local/)
    [ -x "$stage/usr/local/bin/circle-area" ] || fail "no program in $stage"
    chmod a-w "$stage/usr/local/bin/circle-area" "$stage/usr/local/share/man/man1/circle-area.1"
    (cd "$2/elsewhere" && uninstall_expecting out "$absolute" 1 env DESTDIR=stage &&
        expect_said "$out" "DESTDIR 'stage' is relative, and the uninstall runs in the build tree")
    # rm asking would wait for an answer forever: a minute is the most it may take.
    out="$(timeout 60 script -qec "DESTDIR='$stage/' cmake --build '$absolute' --target uninstall" \
        /dev/null </dev/null 2>&1)" || status=$?
    [ "$status" -eq 0 ] || fail_showing "$out" "the uninstall at a terminal failed"
    expect_said "$out" "circle-area: removed $stage/usr/local/bin/circle-area"
    stage_left="$(listing_of "$stage")"
    [ "$stage_left" = absent ] || fail "the uninstall left $stage: $stage_left"
    echo "a relative DESTDIR, a prefix with extra slashes, write-protected files at a terminal: all gone"
}

# A bin that was already the user's symlink, as ~/.local/bin often is: what went through it goes,
# while it points where it did; pointed elsewhere since, it is named and refused.
install_users_bin() {
    local tree="$1" base="$2" prefix="$2/linked" before out
    mkdir -p "$prefix" "$base/own-bin" "$base/other-bin"
    ln -s "$base/own-bin" "$prefix/bin"
    before="$(listing_of "$prefix")"
    quietly cmake --install "$tree" --prefix "$prefix"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    [ -z "$(ls -A "$base/own-bin")" ] || fail "the uninstall left the program in the user's bin"
    [ "$(listing_of "$prefix")" = "$before" ] || fail "the prefix with the user's bin is not as it was"
    quietly cmake --install "$tree" --prefix "$prefix"
    cp "$base/own-bin/circle-area" "$base/other-bin/"
    ln -sfn "$base/other-bin" "$prefix/bin"
    uninstall_expecting out "$tree" 1 env -u DESTDIR
    expect_said "$out" "circle-area: left in place: $prefix/bin/circle-area: $prefix/bin points to $base/other-bin now, not where it did at the install"
    [ -x "$base/other-bin/circle-area" ] || fail "the uninstall removed a program through a changed symlink"
    ln -sfn "$base/own-bin" "$prefix/bin"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    [ "$(listing_of "$prefix")" = "$before" ] || fail "the prefix with the user's bin is not as it was"
    echo "the user's symlinked bin: removed through while it pointed where it did, refused once changed"
}

# Two installs at once to a fresh prefix, five times: neither loses a directory from the record
# the other made, so the uninstall leaves nothing.
install_at_once() {
    local tree="$1" prefix trial out
    for trial in 1 2 3 4 5; do
        prefix="$2/together-$trial"
        quietly cmake --install "$tree" --prefix "$prefix" &
        quietly cmake --install "$tree" --prefix "$prefix"
        wait "$!" || fail "one of two installs at once failed"
        uninstall_expecting out "$tree" 0 env -u DESTDIR
        [ ! -e "$prefix" ] || fail "after two installs at once, the uninstall left $(listing_of "$prefix")"
    done
    echo "two installs at once to a fresh prefix, five times: the uninstall left nothing"
}

# Installs from two build trees at once to one fresh prefix, eight times: they take turns, so
# neither fails writing what the other writes. The directories are the record of the tree whose
# install went first: the first tree's uninstall removes its files (and those directories, where
# they are its), and the second's what is left, or finds its install gone.
install_from_two_trees() {
    local tree="$1" second="$2/second-tree" prefix trial out
    quietly cmake -S . -B "$second" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    quietly cmake --build "$second" --target circle-area
    for trial in 1 2 3 4 5 6 7 8; do
        prefix="$2/two-trees-$trial"
        quietly cmake --install "$second" --prefix "$prefix" &
        quietly cmake --install "$tree" --prefix "$prefix" || fail "of two installs at once from two trees, the first's failed"
        wait "$!" || fail "of two installs at once from two trees, the second's failed"
        uninstall_expecting out "$tree" 0 env -u DESTDIR
        if ! out="$(cmake --build "$second" --target uninstall 2>&1)"; then
            expect_said "$out" "the install is already gone"
        fi
        [ ! -e "$prefix" ] || fail "after installs from two trees, their uninstalls left $(listing_of "$prefix")"
    done
    rm -rf "$second"
    echo "installs from two trees at once to a fresh prefix, eight times: they took turns, and both uninstalls left nothing"
}

# Records read from a directory whose path holds a "[", which a glob would take as a pattern.
install_bracketed_records() {
    local tree="$1" base="$2" records="$2/records[1]" out
    quietly cmake --install "$tree" --prefix "$base/bracket"
    mkdir "$records"
    cp -R "$tree/install-records" "$records/"
    rm -r "$tree/install-records"
    out="$(cmake "-DRECORDS=$records/install-records" -P cmake/Uninstall.cmake 2>&1)" ||
        fail_showing "$out" "the uninstall did not read the records under $records"
    [ ! -e "$base/bracket" ] || fail "the uninstall with records under $records left $base/bracket"
    echo "records under a path with '[': read, and the install gone"
}

# Two prefixes: both are this tree's, and both go; then nothing is left, which is not success.
install_two_prefixes() {
    local tree="$1" base="$2" out
    quietly cmake --install "$tree" --prefix "$base/one"
    quietly cmake --install "$tree" --prefix "$base/two"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    if [ -e "$base/one" ] || [ -e "$base/two" ]; then
        fail "an install to a second prefix orphaned the first"
    fi
    uninstall_expecting out "$tree" 1 env -u DESTDIR
    expect_said "$out" "circle-area: nothing to uninstall"
    echo "two prefixes, both removed; then nothing to uninstall, and the target fails"
}

# An install, then the tree configured to install its documents elsewhere and installed again
# into the same prefix: the uninstall removes what both wrote. Configured back afterwards.
install_reconfigured() {
    local tree="$1" prefix="$2/reconfigured" out
    quietly cmake --install "$tree" --prefix "$prefix"
    quietly cmake "$tree" -DCMAKE_INSTALL_DOCDIR=share/doc/circle-area-again
    quietly cmake --install "$tree" --prefix "$prefix"
    quietly cmake "$tree" -DCMAKE_INSTALL_DOCDIR=share/doc/circle-area
    if [ ! -f "$prefix/share/doc/circle-area/NEWS" ] || [ ! -f "$prefix/share/doc/circle-area-again/NEWS" ]; then
        fail "the two installs did not write both documents directories"
    fi
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    [ ! -e "$prefix" ] || fail "after an install, a reconfigure and another, the uninstall left $(listing_of "$prefix")"
    echo "installed, reconfigured and installed again: the uninstall removed what both wrote"
}

# A file the user cannot read cannot be told to be the install's: named, kept in the record, and
# the uninstall fails; readable again, it goes. Root reads every file: the case is the other
# user's.
install_unreadable() {
    local tree="$1" prefix="$2/unreadable" page out
    if [ "$(id -u)" -eq 0 ]; then
        echo "an unreadable file: left to the other user, as root reads every file"
        return
    fi
    page="$prefix/share/man/man1/circle-area.1"
    quietly cmake --install "$tree" --prefix "$prefix"
    chmod 000 "$page"
    uninstall_expecting out "$tree" 1 env -u DESTDIR
    expect_said "$out" "could not remove $page: cannot read it to tell whether it is what the install wrote"
    [ -e "$page" ] || fail "the uninstall removed a file it could not read"
    chmod 644 "$page"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    [ ! -e "$prefix" ] || fail "the uninstall left $(listing_of "$prefix")"
    echo "a file the user cannot read: named, kept and failed; readable again, removed"
}

# Under umask 077 the install makes its directories 0755, its program 0755 and its other files
# 0644, so that other users run and read them; a directory that was there is left as it was.
install_modes() {
    local tree="$1" prefix="$2/modes" modes want out
    mkdir -p "$prefix/share"
    chmod 700 "$prefix/share"
    (umask 077 && quietly cmake --install "$tree" --prefix "$prefix")
    modes="$(cd "$prefix" && find . -path ./share/doc/circle-area/\* -prune -o -printf '%m %p\n' | sort -k 2)"
    want="$(printf '%s\n' '755 .' '755 ./bin' '755 ./bin/circle-area' '700 ./share' '755 ./share/doc' \
        '755 ./share/doc/circle-area' '755 ./share/man' '755 ./share/man/man1' \
        '644 ./share/man/man1/circle-area.1')"
    [ "$modes" = "$want" ] || { diff <(echo "$want") <(echo "$modes") || true; fail "the install under umask 077 gave other modes (wanted <, given >)"; }
    [ -z "$(find "$prefix/share/doc/circle-area" -type f ! -perm 644)" ] ||
        fail "a document under umask 077 is not 0644: $(find "$prefix/share/doc/circle-area" -type f ! -perm 644)"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    echo "under umask 077: directories made 0755, the program 0755, the rest 0644; the user's directory as it was"
}

# A directory the install made that another program has since put a file in is kept, unnamed,
# and the uninstall succeeds, whatever language rmdir's message is in.
install_shared_directory() {
    local tree="$1" prefix="$2/shared" out
    quietly cmake --install "$tree" --prefix "$prefix"
    echo other >"$prefix/bin/other-program"
    uninstall_expecting out "$tree" 0 env -u DESTDIR
    [ "$(listing_of "$prefix")" = "$(printf '%s\n' 'd .' 'd ./bin' 'f ./bin/other-program')" ] ||
        fail "the uninstall of a prefix whose bin holds another program left $(listing_of "$prefix")"
    echo "a made bin that another program uses: kept with that program, and the uninstall passed"
}

stage_install() {
    local tree=build-ci-install user work base as_user=() pid=""
    base="$(mktemp -d)"
    scratch+=("$base")
    # The same as a user of its own, in its own clone and tree, at the same time as root's.
    if [ "$(id -u)" -eq 0 ]; then
        another_user user work as_user
        "${as_user[@]}" bash -c "cd '$work/src' && source .ci/run --functions &&
            quietly cmake -S . -B '$tree' -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
            cmake --build '$tree' --target circle-area >/dev/null && mkdir '$work/base' &&
            install_checks '$tree' '$work/base'" >"$base/as-user.log" 2>&1 &&
            : >"$base/as-user.passed" &
        pid=$!
    fi
    quietly cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    quietly cmake --build "$tree" --target circle-area
    # A run that failed before left the records of prefixes gone since.
    rm -rf "$tree/install-records"
    expect_staged_install "$tree" static
    # Root's in French: what the uninstall reads of its tools must not depend on the language.
    LC_ALL=fr_FR.UTF-8 install_checks "$tree" "$base"
    [ -n "$pid" ] || { echo "not root: the same checks as another user are left out"; return; }
    job_passed "$pid" "$base/as-user.passed" || fail_showing "$(<"$base/as-user.log")" "as user $user, the install's checks failed"
    grep -qF "a file the user cannot read: named, kept and failed" "$base/as-user.log" ||
        fail_showing "$(<"$base/as-user.log")" "as user $user, the unreadable file's case did not run"
    install_of_roots_files "$user" "$work" "$tree" "${as_user[@]}"
    install_with_foreign_lock "$user" "$work" "$tree" "${as_user[@]}"
    rm -rf "$work"
}

# Root installs from the tree $3 of user $1 (in the clone under $2; the command after $3 runs as
# that user): the user's uninstall of root's files fails with the reason and keeps the record.
install_of_roots_files() {
    local user="$1" work="$2" tree="$3" out
    shift 3
    mkdir -p "$work/root-prefix"
    quietly cmake --install "$work/src/$tree" --prefix "$work/root-prefix"
    uninstall_expecting out "$work/src/$tree" 1 "$@"
    expect_said "$out" "circle-area: uninstall failed, the record kept: could not remove $work/root-prefix/bin/circle-area: Permission denied"
    [ -x "$work/root-prefix/bin/circle-area" ] || fail "root's program went"
    uninstall_expecting out "$work/src/$tree" 0 env -u DESTDIR
    echo "as user $user: the same; its uninstall of root's install failed, naming the reason"
}

# The lock directory of user $1 made first by someone else, here root, as anyone may: the user's
# install from the tree $3 (in the clone under $2; the command after $3 runs as the user) does
# not lock through it, says so, and installs; the directory is untouched.
install_with_foreign_lock() {
    local user="$1" work="$2" tree="$3" locks=/run/lock lock out
    shift 3
    [ -d "$locks" ] && [ ! -L "$locks" ] || locks=/tmp
    lock="$locks/circle-area-$user"
    rm -rf "$lock"
    mkdir -m 0700 "$lock"
    out="$("$@" cmake --install "$work/src/$tree" --prefix "$work/base/foreign-lock" 2>&1)" ||
        fail_showing "$out" "as user $user, the install failed on a lock directory not its own"
    grep -qF "circle-area: $lock is not a directory of this user's alone" <<<"$(tr -s '[:space:]' ' ' <<<"$out")" ||
        fail_showing "$out" "as user $user, the install did not say that its lock directory is not its own"
    if [ "$(stat -c '%u %a' "$lock")" != "0 700" ] || [ -n "$(ls -A "$lock")" ]; then
        fail "the install wrote into root's $lock"
    fi
    uninstall_expecting out "$work/src/$tree" 0 "$@"
    rm -rf "$lock"
    echo "as user $user: a lock directory of root's in its name is not used, and said so; the install went on"
}
