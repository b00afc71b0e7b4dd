# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. Stages that run as root and as a user of their own, which only root can make:
# the install and the uninstall, the archives (twice at once), and the source archive.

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
        { printf '%s\n' "$uninstall_output"; fail "uninstall of $tree: status $status, not $want"; }
}

# Fails unless the uninstall's output $1 holds the line "circle-area: ..." that names $2.
expect_said() {
    grep -qF -- "$2" <<<"$1" || { printf '%s\n' "$1"; fail "the uninstall did not say: $2"; }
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
    [ "$status" -eq 0 ] || { printf '%s\n' "$out"; fail "the uninstall at a terminal failed"; }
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
        { printf '%s\n' "$out"; fail "the uninstall did not read the records under $records"; }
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
    local tree=build-ci-install user work base as_user=() out pid=""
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
    job_passed "$pid" "$base/as-user.passed" || { cat "$base/as-user.log"; fail "as user $user, the install's checks failed"; }
    grep -qF "a file the user cannot read: named, kept and failed" "$base/as-user.log" ||
        { cat "$base/as-user.log"; fail "as user $user, the unreadable file's case did not run"; }

    # Root installs from the user's tree: the user's uninstall of root's files fails with the
    # reason and keeps the record.
    mkdir -p "$work/root-prefix"
    quietly cmake --install "$work/src/$tree" --prefix "$work/root-prefix"
    uninstall_expecting out "$work/src/$tree" 1 "${as_user[@]}"
    expect_said "$out" "circle-area: uninstall failed, the record kept: could not remove $work/root-prefix/bin/circle-area: Permission denied"
    [ -x "$work/root-prefix/bin/circle-area" ] || fail "root's program went"
    uninstall_expecting out "$work/src/$tree" 0 env -u DESTDIR
    echo "as user $user: the same; its uninstall of root's install failed, naming the reason"

    # The user's lock directory made first by someone else, here root, as anyone may: the
    # user's install does not lock through it, says so, and installs; the directory is untouched.
    local locks=/run/lock lock
    [ -d "$locks" ] && [ ! -L "$locks" ] || locks=/tmp
    lock="$locks/circle-area-$user"
    rm -rf "$lock"
    mkdir -m 0700 "$lock"
    out="$("${as_user[@]}" cmake --install "$work/src/$tree" --prefix "$work/base/foreign-lock" 2>&1)" ||
        { printf '%s\n' "$out"; fail "as user $user, the install failed on a lock directory not its own"; }
    grep -qF "circle-area: $lock is not a directory of this user's alone" <<<"$(tr -s '[:space:]' ' ' <<<"$out")" ||
        { printf '%s\n' "$out"; fail "as user $user, the install did not say that its lock directory is not its own"; }
    if [ "$(stat -c '%u %a' "$lock")" != "0 700" ] || [ -n "$(ls -A "$lock")" ]; then
        fail "the install wrote into root's $lock"
    fi
    uninstall_expecting out "$work/src/$tree" 0 "${as_user[@]}"
    rm -rf "$lock"
    echo "as user $user: a lock directory of root's in its name is not used, and said so; the install went on"
    rm -rf "$work"
}

# The archives of a checkout ($1), made by the release command as whoever runs this, in trees
# of the archives' own, whatever other stages did with theirs: the release's tree of each preset
# (build-TREES-release-PRESET), and the release's directory, which gathers them all.
RELEASE_TREE=build-ci-archives-release-
ARCHIVE_TREES=("${RELEASE_TREE}release" "${CROSS[@]/#/$RELEASE_TREE}")

ARCHIVE_TREES=("${ARCHIVE_TREES[@]%%:*}")
RELEASE_FILES=build-ci-archives-release-files

# Further arguments go to the release command before -P (a signing key).
make_archives() {
    local checkout="$1"
    shift
    (cd "$checkout" && quietly env CIRCLE_AREA_TREES=ci-archives- cmake "$@" -P cmake/Release.cmake)
}

# The binary archives of the archive trees, one a line.
binary_archives() {
    local tree
    for tree in "${ARCHIVE_TREES[@]}"; do
        case "$tree" in
        "${RELEASE_TREE}release") echo "$tree/circle-area-Linux-x86_64-$1.tar.gz" ;;
        *) echo "$tree/circle-area-Linux-${tree#"$RELEASE_TREE"}-$1.tar.gz" ;;
        esac
    done
}

# The release command in the checkout $1, which has made a release, after an uncommitted edit:
# it stops at the first step that fails, naming it, and leaves the release there as it was.
release_refused() {
    local before output
    before="$(listing_of "$1/$RELEASE_FILES") $(cat "$1/$RELEASE_FILES/SHA256SUMS")"
    echo '// an uncommitted edit' >>"$1/main.cpp"
    if output="$(cd "$1" && env CIRCLE_AREA_TREES=ci-archives- cmake -P cmake/Release.cmake 2>&1)"; then
        printf '%s\n' "$output"
        fail "the release command made a release of an edited checkout"
    fi
    grep -qF 'circle-area release failed at release: package (' <<<"$output" ||
        { printf '%s\n' "$output"; fail "the release command's failure does not name its step"; }
    [ "$(listing_of "$1/$RELEASE_FILES") $(cat "$1/$RELEASE_FILES/SHA256SUMS")" = "$before" ] ||
        fail "the failed release changed $1/$RELEASE_FILES"
    [ ! -e "$1/$RELEASE_FILES.partial" ] || fail "the failed release left $1/$RELEASE_FILES.partial"
    (cd "$1" && git checkout --quiet -- main.cpp)
    grep -F 'circle-area release failed at' <<<"$output" | sed 's/^ *//'
}

# The archives stage runs twice at once, here and in a clone of the commit, each with a user of
# its own, as two CI runs on one machine would: neither may meet the other, and both must give
# the same bytes.
stage_archives() {
    local second pid status=0
    second="$(mktemp -d)"
    scratch+=("$second")
    clone_checkout "$second/src"
    (cd "$second/src" && bash -c 'source .ci/run --functions && archives_once unsigned' &&
        : >"$second/passed") >"$second/log" 2>&1 &
    pid=$!
    archives_once signed || status=$?
    job_passed "$pid" "$second/passed" || { cat "$second/log"; fail "the archives run beside this one failed"; }
    [ "$status" -eq 0 ] || fail "the archives run failed"
    local tree
    for tree in "${ARCHIVE_TREES[@]}" "$RELEASE_FILES"; do
        cmp "$tree/SHA256SUMS" "$second/src/$tree/SHA256SUMS" ||
            fail "$tree: the two runs side by side made different archives"
    done
    echo "the run beside this one, in $second/src, made the same archives"
    release_refused "$second/src"
}

# The archives as root, $1 "signed" with a throwaway key or "unsigned", then as another user,
# and each checked.
archives_once() {
    local version user work as_user=() others archive answer archives key=() keys hermetic=()
    local planted
    version="$(project_version)"
    [ "$(id -u)" -eq 0 ] || fail "this stage runs the archives as another user too: run it as root"
    [ -z "$(git status --porcelain --untracked-files=no)" ] ||
        fail "the checkout has uncommitted changes: make the archives from a clean clone"
    others="$(ls -A /)"
    if [ "$1" = signed ]; then
        keys="$(mktemp -d)"
        scratch+=("$keys")
        throwaway_key "$keys" key
    else
        planted="$(mktemp -d)"
        scratch+=("$planted")
        # An earlier release's signature must not outlive it.
        mkdir -p "$RELEASE_FILES"
        echo stale >"$RELEASE_FILES/SHA256SUMS.asc"
        # Nor may a builder's tree configured otherwise, or its flags, compilers' launchers,
        # time or language (French, which the linker, binutils and the C library translate),
        # change a byte: this run's archives are compared with the signed run's.
        quietly env CIRCLE_AREA_TREES=ci-archives-release- cmake --preset release \
            -DCMAKE_INSTALL_DOCDIR=share/doc/elsewhere
        # Each of these reaches a compile, a link, make or tar where the caller's environment
        # does: a header directory whose <cstdlib> stops any compile that finds it, make's own
        # variables, tar's options, GCC's search paths; and one of no tool's.
        mkdir -p "$planted/include"
        printf '%s\n' '#error CPATH reached a compile of the release' >"$planted/include/cstdlib"
        hermetic=(CXXFLAGS="-O1 -g" CFLAGS=-O0 CPPFLAGS=-DNDEBUG "LDFLAGS=-Wl,-O1"
            SOURCE_DATE_EPOCH=86400 CMAKE_CXX_COMPILER_LAUNCHER=env CMAKE_BUILD_TYPE=Debug
            LC_ALL=fr_FR.UTF-8 LANGUAGE=fr "MAKEFLAGS=CXX_FLAGS=-O1" "CPATH=$planted/include"
            "CPLUS_INCLUDE_PATH=$planted/include" "LIBRARY_PATH=$planted"
            "GCC_EXEC_PREFIX=$planted/" TAR_OPTIONS=--blocking-factor=1 GZIP=-1
            CIRCLE_AREA_MADE_UP=1)
    fi
    echo "-- as root, umask 022, in $PWD, $1 ${hermetic[*]}"
    # Called as `archives_once || status=$?`, where errexit does not hold: each step fails itself.
    (umask 022 && env GNUPGHOME="${keys:-}" "${hermetic[@]}" bash -c 'source .ci/run --functions &&
        make_archives "$@"' make_archives "$PWD" "${key[@]}") || fail "the release as root failed"
    if [ "$1" = signed ]; then
        signatures_verify "$keys" "$version"
        uscan_takes_release "$keys" "$version"
        lgpl_sources_checks "$keys" "$version"
        buildinfo_recomputed "$version"
    else
        [ -z "$(find "$RELEASE_FILES" -name '*.asc')" ] ||
            fail "the unsigned release left a signature: $(find "$RELEASE_FILES" -name '*.asc')"
        echo "unsigned: no signature in $RELEASE_FILES"
    fi
    # The same as another user, with another umask, in another directory, on a tmpfs.
    another_user user work as_user
    echo "-- as user $user, umask 002, in $work/src"
    "${as_user[@]}" bash -c "umask 002 && cd '$work/src' && source .ci/run --functions &&
        make_archives ." || fail "the release as user $user failed"
    edited_source_archive "$work/src" "${as_user[@]}"
    archives_alike "$work/src" "$user"
    release_whole "$version"
    nothing_outside "$work" "$user" "$others"
    rm -rf "$work"
    archives="$(binary_archives "$version")"
    mapfile -t archives <<<"$archives"
    archive_entries "$version" "${archives[@]}"
    # What each archive's program must answer: what the program built here answers.
    answer="$(printf '5\n' | env -i "${RELEASE_TREE}release/circle-area")"
    for archive in "${archives[@]}"; do binary_archive_right "$archive" "$version" "$answer"; done
}

# A signing key made for this run alone in the GnuPG home $1, no passphrase: the argument that
# names it to the release command goes to the caller's array named $2, and its public key, as a
# releaser publishes it, to $1/signing-key.asc.
throwaway_key() {
    local -n key_argument="$2"
    local fingerprint
    GNUPGHOME="$1" quietly gpg --batch --passphrase '' --quick-gen-key \
        'circle-area CI <ci@circle-area.invalid>' ed25519 sign 1d
    fingerprint="$(GNUPGHOME="$1" gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '/^fpr/ { print $10; exit }')"
    [ -n "$fingerprint" ] || fail "no key was made in $1"
    GNUPGHOME="$1" gpg --batch --armor --export "$fingerprint" >"$1/signing-key.asc"
    # shellcheck disable=SC2034 # the caller's array
    key_argument=("-DCIRCLE_AREA_SIGNING_KEY=$fingerprint")
}

# The signatures of the release of version $2 verify with gpgv against the public key in $1
# alone, and each lies beside what it signs, listed nowhere else.
signatures_verify() {
    local keyring="$1/keyring.gpg" signed
    gpg --batch --dearmor <"$1/signing-key.asc" >"$keyring"
    for signed in "circle-area-$2.tar.gz" SHA256SUMS; do
        gpgv --keyring "$keyring" "$RELEASE_FILES/$signed.asc" "$RELEASE_FILES/$signed" 2>/dev/null ||
            fail "gpgv: $RELEASE_FILES/$signed.asc does not verify"
        ! grep -qF "$signed.asc" "$RELEASE_FILES/SHA256SUMS" || fail "SHA256SUMS lists $signed.asc"
    done
    echo "gpgv verified the source archive's and SHA256SUMS's signatures"
    users_verification "$1" "$2"
}

# The reference's block of commands with which a user checks a release (```verify), run as
# written in a directory of the downloads and the public key, with a GnuPG home of its own.
users_verification() {
    local commands downloads="$1/downloads"
    # shellcheck disable=SC2016 # the backquotes are the block's own
    commands="$(sed -n '/^```verify$/,/^```$/p' "$REFERENCE" | sed '1d;$d')"
    [ -n "$commands" ] || fail "$REFERENCE has no \`\`\`verify block of the user's commands"
    mkdir -p "$downloads" "$1/users-gnupg"
    chmod 700 "$1/users-gnupg"
    cp "$RELEASE_FILES/SHA256SUMS" "$RELEASE_FILES/SHA256SUMS.asc" "$RELEASE_FILES/circle-area-$2.tar.gz" "$downloads/"
    cp "$1/signing-key.asc" "$downloads/circle-area-signing-key.asc"
    (cd "$downloads" && GNUPGHOME="$1/users-gnupg" quietly bash -euo pipefail -c "$commands") ||
        fail "the user's commands of $REFERENCE did not verify the release"
    echo "the reference's verify block, as written, verified the release: $(tr '\n' ';' <<<"$commands")"
}

# uscan, as a packager runs it with the watch line of the reference and the public key in $1, takes
# the source archive of version $2 from the release served on the loopback address: verified,
# at that version, the same bytes.
uscan_takes_release() {
    local work="$1/uscan" port server log watch file decoy
    mkdir -p "$work/package/debian/upstream" "$work/downloads" "$work/served"
    # The release, and beside it each of its other files compressed as an archive of a later
    # version (circle-area-9.9.9-lgpl-sources.tar.xz), which the watch line must not take.
    cp "$RELEASE_FILES"/* "$work/served/"
    for file in "$RELEASE_FILES"/*"$2"*; do
        decoy="$(basename "$file" | sed "s/$2/9.9.9/; s/[.]\(tar\|tar[.]gz\|txt\|spdx[.]json\|buildinfo\|asc\)\$//; s/[.]tar[.]gz[.]asc\$//")"
        [ "$decoy" = circle-area-9.9.9 ] || cp "$file" "$work/served/$decoy.tar.xz"
    done
    [ -e "$work/served/circle-area-9.9.9-lgpl-sources.tar.xz" ] || fail "no decoy of the LGPL sources' tar to serve"
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    setsid python3 -m http.server --bind 127.0.0.1 --directory "$work/served" "$port" \
        >"$work/server.log" 2>&1 </dev/null &
    server=$!
    until python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null; do
        kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; fail "the release's server did not start"; }
        sleep 0.1
    done
    # shellcheck disable=SC2016 # the fences of the reference's block, not expansions
    watch="$(sed -n '/^```watch$/,/^```$/p' "$REFERENCE" | sed '1d;$d')"
    [ -n "$watch" ] || { kill "$server"; fail "no watch file in $REFERENCE (a \`\`\`watch block)"; }
    printf '%s\n' "${watch//https:\/\/RELEASES\//http://127.0.0.1:$port/}" >"$work/package/debian/watch"
    cp "$1/signing-key.asc" "$work/package/debian/upstream/signing-key.asc"
    printf '%s\n' 'circle-area (0.1.0-1) unstable; urgency=medium' '' '  * An older upload.' '' \
        ' -- CI <ci@circle-area.invalid>  Mon, 21 Dec 2026 00:00:00 +0000' \
        >"$work/package/debian/changelog"
    log="$(cd "$work/package" && uscan --no-conf --verbose --download --destdir "$work/downloads" 2>&1)" ||
        { kill "$server"; printf '%s\n' "$log"; fail "uscan did not take the release"; }
    kill "$server"
    grep -q 'Good signature' <<<"$log" || { printf '%s\n' "$log"; fail "uscan verified no signature"; }
    grep -qF "Newest version of circle-area on remote site is $2, local version" <<<"$log" ||
        { printf '%s\n' "$log"; fail "uscan did not take $2 as the newest version"; }
    cmp "$work/downloads/circle-area-$2.tar.gz" "$RELEASE_FILES/circle-area-$2.tar.gz" ||
        fail "uscan's download is not the release's source archive"
    echo "uscan took circle-area-$2.tar.gz from the release, its signature verified"
}

# The release of version $2 carries the Debian source of each part under the LGPL that its
# programs link, as its listing says, and the buildinfo names what is missing; with a written
# offer the listing carries it, and a strict release fails where a source is missing (a version
# no archive serves is planted, in a tree of its own under $1).
lgpl_sources_checks() {
    local work="$1/lgpl" version="$2" name listing wanted carried output
    name="circle-area-$version-lgpl-sources"
    listing="$RELEASE_FILES/$name.txt"
    wanted="$(cat "${ARCHIVE_TREES[@]/%//circle-area-packages.txt}" | awk -F'|' '$4 ~ /LGPL/ && $5 != "" { print $5 " " $6 }' | sort -u)"
    [ -n "$wanted" ] || fail "the release's programs link nothing under the LGPL: no source to look for"
    [ "$(sed -n 's/^- \([^ ]*\) \([^:]*\): .*/\1 \2/p' "$listing" | sort)" = "$wanted" ] ||
        { cat "$listing"; fail "$listing does not name exactly the LGPL parts' sources: $wanted"; }
    # Two Debian revisions of one upstream version share its orig tarball, which the tar holds once.
    carried="$(sed -n 's/^- [^:]*: carried: //p' "$listing" | tr ' ' '\n' | sort -u)"
    [ -n "$carried" ] || fail "the release carries no LGPL source at all"
    [ "$(tar -tf "$RELEASE_FILES/$name.tar" | sed -n 's|^\./\(.\)|\1|p' | sort)" = "$carried" ] ||
        fail "$name.tar does not hold exactly the files $listing says it carries"
    if grep -q ': missing: ' "$listing"; then
        grep -q '^LGPL-Sources-Missing: ' "$RELEASE_FILES/circle-area-$version.buildinfo" ||
            fail "the buildinfo does not name the missing LGPL sources"
    fi
    echo "the release carries $(wc -l <<<"$carried") files of the LGPL parts' sources, $(du -m "$RELEASE_FILES/$name.tar" | cut -f1) MiB; missing: $(grep -c ': missing: ' "$listing" || true)"
    mkdir -p "$work/tree"
    echo 'glibc|glibc|0.0|LGPL-2.1-or-later|glibc|0.0-0|https://example.invalid/' >"$work/tree/circle-area-packages.txt"
    printf '%s\n' 'Write to the releaser for the source, for three years.' >"$work/offer"
    quietly cmake "-DTREES=$work/tree" "-DOUT=$work/out" -DNAME=offered -DEPOCH=0 \
        "-DWORK=$work/apt-offer" "-DOFFER=$work/offer" -P cmake/LgplSources.cmake
    if ! grep -q '^- glibc 0.0-0: missing: ' "$work/out/offered.txt" ||
        ! grep -qxF 'Write to the releaser for the source, for three years.' "$work/out/offered.txt"; then
        cat "$work/out/offered.txt"
        fail "the listing of a missing source does not carry the written offer"
    fi
    if output="$(cmake "-DTREES=$work/tree" "-DOUT=$work/strict" -DNAME=strict -DEPOCH=0 \
        "-DWORK=$work/apt-strict" -DSTRICT=ON -P cmake/LgplSources.cmake 2>&1)"; then
        printf '%s\n' "$output"
        fail "a strict release went on with a source missing"
    fi
    grep -qF 'circle-area: the sources of parts under the LGPL are missing: glibc 0.0-0 (CIRCLE_AREA_RELEASE_STRICT)' <<<"$(head -n 1 <<<"$output")" ||
        { printf '%s\n' "$output"; fail "the strict release's failure does not name the missing source first"; }
    [ ! -e "$work/strict/strict.tar" ] || fail "the strict release wrote its sources archive all the same"
    echo "a missing source: the listing carries the written offer; a strict release fails, naming it"
}

# The buildinfo of release $1 names, with its installed version, every Debian package that holds
# a file the builds read or ran: recomputed with dpkg over each header the program's compiles
# read (the compilers' dependency output), the compilers' own programs and make.
buildinfo_recomputed() {
    local buildinfo="$RELEASE_FILES/circle-area-$1.buildinfo" tree compiler files=() wanted missing
    for tree in "${ARCHIVE_TREES[@]}"; do
        mapfile -t -O "${#files[@]}" files < <(tr -s '[:space:]\134' '\n' <"$tree/CMakeFiles/circle-area.dir/main.cpp.o.d" |
            grep '^/' | grep -v '[.]o:\?$' | grep -vF "$PWD/")
        compiler="$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$tree"/CMakeFiles/*/CMakeCXXCompiler.cmake)"
        files+=("$("$compiler" -print-prog-name=collect2)" "$("$compiler" -print-prog-name=lto-wrapper)")
    done
    files+=("$(sed -n 's/^CMAKE_MAKE_PROGRAM:FILEPATH=//p' "${ARCHIVE_TREES[0]}/CMakeCache.txt")")
    [ "${#files[@]}" -gt 20 ] || fail "only ${#files[@]} files the builds read: no dependency output?"
    # shellcheck disable=SC2016 # dpkg-query's own fields
    wanted="$(printf '%s\n' "${files[@]}" | xargs -d '\n' realpath | sort -u | xargs -d '\n' dpkg-query --search 2>/dev/null |
        grep -v '^diversion ' | sed 's/: .*//; s/, /\n/g' | sort -u |
        xargs -d '\n' dpkg-query --show --showformat ' ${Package} (= ${Version})\n' | sort -u)"
    missing="$(comm -23 <(printf '%s\n' "$wanted") <(sed -n '/^Tools:$/,$p' "$buildinfo" | grep '^ ' | sort -u))"
    [ -z "$missing" ] || fail "$buildinfo leaves out packages the builds used: $(tr '\n' ' ' <<<"$missing")"
    echo "the buildinfo names all $(wc -l <<<"$wanted") packages that hold the $(printf '%s\n' "${files[@]}" | sort -u | wc -l) files the builds read or ran"
}

# An uncommitted edit in the checkout $1 is never packed: the source archive stays the commit's,
# and says so. The command after $1 runs the target, as the checkout's owner.
edited_source_archive() {
    local checkout="$1" output
    shift
    echo '// an uncommitted edit' >>"$checkout/main.cpp"
    output="$("$@" cmake --build "$checkout/${RELEASE_TREE}release" --target package_source 2>&1)"
    grep -qF 'circle-area: uncommitted changes are left out' <<<"$output" ||
        { printf '%s\n' "$output"; fail "the source archive of an edited tree does not say so"; }
}

# The archives here and in the checkout $1, made by user $2: byte for byte the same, every
# archive listed and checked.
archives_alike() {
    local tree
    for tree in "${ARCHIVE_TREES[@]}" "$RELEASE_FILES"; do
        (cd "$tree" && sha256sum -c SHA256SUMS) || fail "$tree/SHA256SUMS does not check"
        (cd "$1/$tree" && sha256sum -c SHA256SUMS) || fail "$1/$tree: no check"
        cmp "$tree/SHA256SUMS" "$1/$tree/SHA256SUMS" ||
            fail "$tree: the archives of root and of user $2 differ"
        cat "$tree/SHA256SUMS"
    done
}

# The release of version $1 is every tree's archives, bills and the source archive, and nothing
# else; the README's check passes as a user who downloaded one archive and SHA256SUMS runs it.
release_whole() {
    local check download released expected
    check="$(grep -m 1 '^sha256sum -c' README.md)" || fail "no sha256sum command in README.md"
    download="$(mktemp -d)"
    scratch+=("$download")
    cp "$RELEASE_FILES/SHA256SUMS" "$RELEASE_FILES/circle-area-Linux-s390x-$1.tar.gz" "$download/"
    (cd "$download" && bash -c "$check") || fail "the README's check failed on one archive: $check"
    echo "the README's check passed on one archive downloaded from the release: $check"
    diff <({ cat "${ARCHIVE_TREES[@]/%//SHA256SUMS}" && (cd "$RELEASE_FILES" &&
        sha256sum "circle-area-$1.buildinfo" "circle-area-$1-lgpl-sources.tar" \
            "circle-area-$1-lgpl-sources.txt"); } | LC_ALL=C sort -u -k 2) "$RELEASE_FILES/SHA256SUMS" ||
        fail "$RELEASE_FILES/SHA256SUMS is not the trees' archives, the buildinfo and the LGPL sources (<), whole"
    mapfile -t released < <(awk '{ print $2 }' "$RELEASE_FILES/SHA256SUMS")
    if [ -e "$RELEASE_FILES/SHA256SUMS.asc" ]; then
        released+=(SHA256SUMS.asc "circle-area-$1.tar.gz.asc")
    fi
    expect_files "$RELEASE_FILES" SHA256SUMS "${released[@]}"
    echo "$RELEASE_FILES holds every tree's archives and bills, the source archive and one SHA256SUMS"
    expected="$(printf '%s\n' "circle-area-Linux-x86_64-$1.tar.gz" \
        "circle-area-Linux-x86_64-$1.spdx.json" "circle-area-$1.tar.gz")"
    [ "$(awk '{ print $2 }' "${RELEASE_TREE}release/SHA256SUMS")" = "$expected" ] ||
        fail "${RELEASE_TREE}release/SHA256SUMS does not list exactly: $expected"
}

# Nothing written outside the build trees: the files of user $2 all lie in its directory $1,
# this checkout holds nothing new outside its build trees, and / holds only what it held ($3).
# Every filesystem the user could write to is searched, each on its own (-xdev keeps /proc out).
nothing_outside() {
    local strays places=(/) place errors
    for place in /tmp /var/tmp /dev/shm /run; do
        if mountpoint -q "$place"; then places+=("$place"); fi
    done
    # Other builds come and go in /tmp meanwhile: a file or a directory gone before find reads it
    # is no error (-ignore_readdir_race covers files, not a directory gone as find enters it).
    errors="$(mktemp)"
    scratch+=("$errors")
    strays="$(find "${places[@]}" -xdev -ignore_readdir_race -path "$1" -prune -o -uid "$2" -print \
        2>"$errors")" || ! grep -qv ': No such file or directory$' "$errors" ||
        { cat "$errors" >&2; fail "could not search every filesystem for the files of user $2"; }
    [ -z "$strays" ] || { printf '%s\n' "$strays"; fail "user $2 wrote outside $1"; }
    strays="$(git status --porcelain --ignored | grep -v '^!! build-[^/]*/$' || true)"
    [ -z "$strays" ] || { printf '%s\n' "$strays"; fail "files outside the build trees"; }
    [ "$(ls -A /)" = "$3" ] || fail "something new at the root of the filesystem"
    echo "nothing was written outside the build trees"
}

# Every entry of the binary archives (after $1, the version) and of the source archive: owned
# by 0/0, mode 0755 or 0644, dated at the commit.
archive_entries() {
    local version="$1" epoch listing archive modes
    shift
    epoch="$(git log -1 --format=%ct HEAD)"
    for archive in "$@" "${RELEASE_TREE}release/circle-area-$version.tar.gz"; do
        listing="$(TZ=UTC tar --list --verbose --full-time --numeric-owner -zf "$archive")"
        awk -v date="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" '
            $2 != "0/0" || $4 " " $5 != date ||
            ($1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--)$/) { print; bad = 1 }
            END { exit bad }' <<<"$listing" ||
            fail "$archive: entries not 0/0, 0755 or 0644, or not dated $epoch"
        modes="$(entry_modes "$archive")"
        diff <(wanted_modes "$archive" "$version") <(printf '%s\n' "$modes") >&2 ||
            fail "$archive: the entries' modes (>) are not the commit's or the install's (<)"
    done
}

# Each file entry of the archive $1, "MODE PATH" below its top directory, sorted.
entry_modes() {
    TZ=UTC tar --list --verbose --numeric-owner -zf "$1" |
        awk '$1 ~ /^-/ { path = $6; sub(/^[^\/]*\//, "", path); print substr($1, 2, 9) " " path }' | sort
}

# The modes the entries of the archive $1 must have, as entry_modes gives them: a source archive's
# files have their mode in the commit (git ls-tree), and its .source-release is the release's
# own; a binary archive's program is executable and every other file is not, as the install
# gives them.
wanted_modes() {
    case "$1" in
    */circle-area-"$2".tar.gz)
        git ls-tree -r HEAD | awk -F'\t' '{ split($1, f, " "); print (f[1] == "100755" ? "rwxr-xr-x" : "rw-r--r--") " " $2 }'
        echo "rw-r--r-- .source-release"
        ;;
    *)
        entry_modes "$1" | awk '{ print ($2 == "bin/circle-area" ? "rwxr-xr-x" : "rw-r--r--") " " $2 }'
        ;;
    esac | sort
}

# The binary archive $1 of version $2: exactly the install; its program, stripped, answers $3
# from wherever it is unpacked; its manual page reads; its notices name the libraries linked in
# with the versions of the toolchain that built it, and its bill agrees with them.
binary_archive_right() {
    local archive="$1" version="$2" unpacked root listing files launcher=() compiler=g++ arch manual
    unpacked="$(mktemp -d)"
    scratch+=("$unpacked")
    tar -xzf "$archive" -C "$unpacked"
    root="$unpacked/$(basename "$archive" .tar.gz)"
    listing="$(installed_files static "$root")"
    mapfile -t files <<<"$listing"
    expect_files "$root" "${files[@]}"
    case "$archive" in
    "${RELEASE_TREE}release"/*) ;;
    *)
        arch="${archive%%/*}"
        arch="${arch#"$RELEASE_TREE"}"
        launcher=("$(cross_qemu "$arch")")
        compiler="$(cross_field "$arch" 2)-g++"
        ;;
    esac
    file -b "$root/bin/circle-area" | grep -qF ', stripped' || fail "$archive: not stripped"
    [ "$(printf '5\n' | env -i "${launcher[@]}" "$root/bin/circle-area")" = "$3" ] ||
        fail "$archive: the program did not answer: $3"
    manual="$(MANWIDTH=80 man -l "$root/share/man/man1/circle-area.1" 2>&1)"
    grep -q "circle-area $version" <<<"$manual" || fail "$archive: man -l cannot read the page"
    notices_name_toolchain "$archive" "$root/share/doc/circle-area/THIRD-PARTY-NOTICES" "$compiler"
    check_bill "${archive%.tar.gz}.spdx.json" "$root/share/doc/circle-area/THIRD-PARTY-NOTICES"
    rm -rf "$unpacked"
}

# The notices $2 of the archive $1 name glibc and GCC with the versions that the compiler $3
# has, and their real sources, never a cross toolchain's packaging-only source packages.
notices_name_toolchain() {
    local gcc_version glibc_version words
    gcc_version="$("$3" -dumpfullversion)"
    glibc_version="$(printf '#include <features.h>\n__GLIBC__.__GLIBC_MINOR__\n' |
        "$3" -E -P -x c++ - | tail -n 1 | tr -d ' ')"
    for words in "glibc) $glibc_version: LGPL-2.1-or-later" "GCC $gcc_version:" \
        "GPL-3.0-or-later WITH GCC-exception-3.1" "Debian's source package glibc " \
        "Debian's source package gcc-"; do
        grep -qF "$words" "$2" || fail "$1: the notices do not say: $words"
    done
    echo "$1: answers, its manual page reads, glibc $glibc_version and GCC $gcc_version named"
}

# Fails unless the bill of materials $1 parses as SPDX 2.3 and names, for each package that the
# notice $2 names ("- TITLE VERSION: LICENCE"), the same version and licence expression, and
# concludes for the program the MIT licence and each of theirs.
check_bill() {
    python3 - "$1" "$2" <<'PYTHON' || fail "$1 does not match $2"
import json, re, sys
bill = json.load(open(sys.argv[1]))
assert bill["spdxVersion"] == "SPDX-2.3" and bill["dataLicense"] == "CC0-1.0", "not SPDX 2.3"
packages = {p["SPDXID"]: p for p in bill["packages"]}
described = bill["documentDescribes"]
assert len(described) == 1 and packages[described[0]]["licenseDeclared"] == "MIT", "no program"
linked = {r["relatedSpdxElement"] for r in bill["relationships"] if r["relationshipType"] == "STATIC_LINK"}
named = re.findall(r"^- .* ([0-9][0-9.]*): (.*)$", open(sys.argv[2]).read(), re.M)
assert named, "the notice names no package"
found = sorted((packages[i]["versionInfo"], packages[i]["licenseDeclared"]) for i in linked)
assert found == sorted(named), f"the bill has {found}, the notice {sorted(named)}"
concluded = set(packages[described[0]]["licenseConcluded"].split(" AND "))
held = {"MIT"}.union(*(set(licence.split(" AND ")) for _, licence in named))
assert concluded == held, f"the program's concluded licence is {concluded}, not {held}"
for i in linked:
    refs = [r["referenceLocator"] for r in packages[i].get("externalRefs", [])]
    assert any(r.startswith("pkg:deb/debian/") for r in refs), f"{i}: no Debian package URL"
program = packages[described[0]]
assert program.get("supplier", "").startswith("Organization: "), "the program has no supplier"
# The checksum the bill gives is that of the archive it names, beside it, recomputed.
import hashlib, os
archive = os.path.join(os.path.dirname(sys.argv[1]), program["packageFileName"])
given = {c["algorithm"]: c["checksumValue"] for c in program.get("checksums", [])}
assert given.get("SHA256") == hashlib.sha256(open(archive, "rb").read()).hexdigest(), \
    f"the bill's SHA256 of {archive} is {given.get('SHA256')}, not the archive's"
assert any(re.fullmatch(r"Tool: .+-[0-9][0-9.]*", c) for c in bill["creationInfo"]["creators"]), \
    "no creator tool with its version"
year = bill["creationInfo"]["created"][:4]
assert program["copyrightText"] == f"Copyright (c) {year} The circle-area authors", \
    f"the copyright is not of the release's year {year}"
declared = {e["licenseId"] for e in bill.get("hasExtractedLicensingInfos", []) if e["extractedText"]}
named_refs = set(re.findall(r"LicenseRef-[A-Za-z0-9.-]+", json.dumps(bill["packages"])))
assert named_refs <= declared, f"LicenseRef- named but not declared: {sorted(named_refs - declared)}"
print(f"{sys.argv[1]}: SPDX 2.3, {len(linked)} packages linked, as the notice names them")
PYTHON
}

# A package under a licence outside the SPDX list, planted in the Release tree $1's list of what
# is linked in: its bill declares that licence, with its text.
bill_declares_licence_refs() {
    local tree="$1" packages="$1/circle-area-packages.txt" bill
    cp "$packages" "$packages.kept"
    echo 'sunpro|A SunPro member|1.0|LicenseRef-SunPro|||https://example.invalid/' >>"$packages"
    quietly cmake --build "$tree" --target package
    bill="$(find "$tree" -maxdepth 1 -name 'circle-area-Linux-*.spdx.json')"
    python3 - "$bill" <<'PYTHON' || fail "$bill does not declare the LicenseRef- planted in it"
import json, sys
bill = json.load(open(sys.argv[1]))
declared = {e["licenseId"]: e["extractedText"] for e in bill.get("hasExtractedLicensingInfos", [])}
assert "SunPro" in declared.get("LicenseRef-SunPro", ""), f"declared: {sorted(declared)}"
PYTHON
    mv "$packages.kept" "$packages"
    quietly cmake --build "$tree" --target package
    echo "a planted LicenseRef-SunPro is declared in the bill, with its text"
}

# A directory of this machine's commands less git, for a PATH without it.
path_without_git() {
    local directory="$1" tool
    mkdir -p "$directory"
    for tool in /usr/bin/* /usr/sbin/* /bin/* /sbin/*; do
        case "${tool##*/}" in git | git-*) continue ;; esac
        [ -e "$directory/${tool##*/}" ] || ln -s "$tool" "$directory/${tool##*/}"
    done
}

# Configures the Release tree $2 of the source $1 (further -D options after them) and makes its
# archives, quietly.
archives_of() {
    local source="$1" tree="$2"
    shift 2
    quietly cmake -S "$source" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@"
    quietly cmake --build "$tree" --target package package_source
}

# Runs the package target of the tree $1, which must refuse with a line holding $2 and leave no
# stage, partial archive or new archive behind.
expect_refusal() {
    local tree="$1" words="$2" output before
    quietly cmake --build "$tree" --target circle-area
    before="$(cd "$tree" && ls -A)"
    if output="$(cmake --build "$tree" --target package 2>&1)"; then
        printf '%s\n' "$output"
        fail "package made an archive in $tree"
    fi
    grep -qF -- "$words" <<<"$(grep -F 'circle-area: package refused:' <<<"$output")" ||
        { printf '%s\n' "$output"; fail "the refusal does not say: $words"; }
    [ "$(cd "$tree" && ls -A)" = "$before" ] || fail "the refusal left something in $tree"
    grep -F 'circle-area: package refused:' <<<"$output" | sed 's/^ *//'
}

# The source archive $2.tar.gz of the tree $1 unpacked in $3 and committed there whole, with a
# debian/ beside it, as a packager keeps upstream sources: the release's archives all the same,
# the source archive's included, and debian/ named and left out.
packager_repository_checks() {
    local tree="$1" name="$2" work="$3" output
    mkdir "$work"
    tar -xzf "$tree/$name.tar.gz" -C "$work"
    (cd "$work/$name" && git init --quiet && mkdir debian &&
        echo 'Source: circle-area' >debian/control && git add -A &&
        git -c user.name=ci -c user.email=ci@invalid commit --quiet -m packaging)
    quietly cmake -S "$work/$name" -B "$work/$name/build" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF
    output="$(cmake --build "$work/$name/build" --target package package_source 2>&1)" ||
        { printf '%s\n' "$output"; fail "a packager's repository of the source archive made no archives"; }
    grep -qF "files that are not the release's are left out: debian/control" <<<"$output" ||
        { printf '%s\n' "$output"; fail "the archives did not name debian/control as left out"; }
    cmp "$tree/SHA256SUMS" "$work/$name/build/SHA256SUMS" ||
        fail "a packager's repository of the source archive did not make the same archives"
    echo "a packager's repository of the source archive made the same archives, debian/ left out"
}

# What stage_source_archive proves, but the suite, as whoever runs it, in the scratch directory
# $1; the unpacked source archive is left in $1/unpacked/circle-area-VERSION, for the suite.
source_archive_checks() {
    local work="$1" tree=build-ci-source name files
    name="circle-area-$(project_version)"
    archives_of . "$tree"
    cat "$tree/SHA256SUMS"
    mkdir "$work/unpacked"
    tar -xzf "$tree/$name.tar.gz" -C "$work/unpacked"
    files="$(tracked)"
    mapfile -t files <<<"$files"
    expect_files "$work/unpacked/$name" "${files[@]}" .source-release
    reuse_lint_unpacked "$work/unpacked/$name" "as unpacked"
    remade_without_git "$tree" "$name" "$work"
    reuse_lint_unpacked "$work/unpacked/$name" "with a build tree inside it" build-no-git
    remade_inside_repository "$tree" "$name" "$work/packaging"
    packager_repository_checks "$tree" "$name" "$work/packager"
    package_refusals "$tree" "$name" "$work"
    bill_declares_licence_refs "$tree"
    same_program_at_two_paths "$work"
}

# reuse lint passes in the unpacked source archive $1, where no git tells it what the sources
# are, said $2; with $3, the build tree it holds, which must hold files, is what it also covers.
reuse_lint_unpacked() {
    local output
    if [ -n "${3:-}" ] && ! [ -f "$1/$3/CMakeCache.txt" ]; then
        fail "no build tree $1/$3: the check would look at the sources alone"
    fi
    output="$(cd "$1" && reuse lint 2>&1)" ||
        { printf '%s\n' "$output"; fail "reuse lint failed in the unpacked source archive, $2"; }
    echo "reuse lint passed in the unpacked source archive, $2"
}

# The source archive $2.tar.gz of the tree $1, unpacked in $3/unpacked, remakes every archive,
# the same bytes, with nothing set and no git.
remade_without_git() {
    local tree="$1" name="$2" unpacked="$3/unpacked/$2"
    path_without_git "$3/no-git"
    PATH="$3/no-git" archives_of "$unpacked" "$unpacked/build-no-git" \
        -DCMAKE_DISABLE_FIND_PACKAGE_Git=ON
    cmp "$tree/SHA256SUMS" "$unpacked/build-no-git/SHA256SUMS" ||
        fail "the source archive, with no git, did not make the same archives"
    echo "with no git, the unpacked source archive made the same archives"
}

# The source archive $2.tar.gz of the tree $1 unpacked inside another repository, in $3: the
# same archives, with none of that repository's commit or files.
remade_inside_repository() {
    local tree="$1" name="$2" work="$3"
    mkdir "$work"
    (cd "$work" && git init --quiet && mkdir debian && echo 'Source: circle-area' \
        >debian/control && git add debian && git -c user.name=ci -c user.email=ci@invalid \
        commit --quiet -m packaging)
    tar -xzf "$tree/$name.tar.gz" -C "$work"
    archives_of "$work/$name" "$work/$name/build"
    cmp "$tree/SHA256SUMS" "$work/$name/build/SHA256SUMS" ||
        fail "the source archive inside another repository did not make the same archives"
    echo "inside another repository, the unpacked source archive made the same archives"
}

# What package refuses, in scratch trees under $3 beside the tree $1, whose source archive is
# $2.tar.gz: a checkout whose attributes would leave NEWS out and write the documents with CRLF
# (its source archive is the commit's all the same), an uncommitted edit, another build type, an
# absolute install directory as Debian's tools pass them (kept in the stage, off this system);
# and a stale archive of another version is never listed.
package_refusals() {
    local tree="$1" name="$2" work="$3"
    clone_checkout "$work/attributes"
    printf '%s\n' 'NEWS export-ignore' '*.md text eol=crlf' >"$work/attributes/.git/info/attributes"
    (cd "$work/attributes" && rm README.md HACKING.md && git checkout -- README.md HACKING.md)
    grep -q $'\r$' "$work/attributes/README.md" || fail "the attributes gave no CRLF checkout"
    quietly cmake -S "$work/attributes" -B "$work/attributes/build" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF
    quietly cmake --build "$work/attributes/build" --target package_source
    cmp "$tree/$name.tar.gz" "$work/attributes/build/$name.tar.gz" ||
        fail "the attributes of a checkout changed its source archive"
    expect_refusal "$work/attributes/build" "are not those of commit $(git rev-parse HEAD): HACKING.md, README.md"
    clone_checkout "$work/edited"
    echo '// an uncommitted edit' >>"$work/edited/main.cpp"
    quietly cmake -S "$work/edited" -B "$work/edited/build" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF
    expect_refusal "$work/edited/build" ": main.cpp"
    quietly cmake -S . -B "$work/debug-info" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
    expect_refusal "$work/debug-info" "its build type is 'RelWithDebInfo', not Release"
    quietly cmake -S . -B "$work/absolute" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        "-DCMAKE_INSTALL_MANDIR=$work/absolute-man"
    expect_refusal "$work/absolute" "the install writes outside its prefix, to /"
    [ ! -e "$work/absolute-man" ] || fail "package installed the page in $work/absolute-man"
    touch "$tree/circle-area-Linux-x86_64-0.9.0.tar.gz"
    quietly cmake --build "$tree" --target package
    if grep -F 0.9.0 "$tree/SHA256SUMS"; then fail "SHA256SUMS lists an archive of another version"; fi
    rm "$tree/circle-area-Linux-x86_64-0.9.0.tar.gz"
}

# Two checkouts under $1 at paths of different lengths, built with debug information: the same
# program.
same_program_at_two_paths() {
    local program
    for program in short much/longer/path; do
        clone_checkout "$1/$program/src"
        # RelWithDebInfo keeps its debug information, where the paths would show.
        quietly cmake -S "$1/$program/src" -B "$1/$program/src/build" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
        quietly cmake --build "$1/$program/src/build" --target circle-area
    done
    cmp "$1/short/src/build/circle-area" "$1/much/longer/path/src/build/circle-area" ||
        fail "built with -g at two paths, the programs differ"
    echo "built with -g at two checkout paths, the programs are the same bytes"
}

stage_source_archive() {
    local work unpacked user other as_user=() pid=""
    work="$(mktemp -d)"
    scratch+=("$work")
    # The same checks as a user of its own, in its own clone, every file of it in its directory,
    # at the same time as root's: most of their steps are one process each, so on a machine of
    # few cores they share its time without waiting on each other.
    if [ "$(id -u)" -eq 0 ]; then
        another_user user other as_user
        "${as_user[@]}" bash -c "cd '$other/src' && source .ci/run --functions &&
            mkdir '$other/checks' && source_archive_checks '$other/checks'" >"$work/as-user.log" 2>&1 &&
            : >"$work/as-user.passed" &
        pid=$!
    fi
    source_archive_checks "$work"
    unpacked="$work/unpacked/circle-area-$(project_version)"
    (cd "$unpacked" && quietly bash -c "$(readme_test_command)")
    echo "the README's test command passed in the unpacked source archive"
    expect_whole_suite "$unpacked/build"
    [ -n "$pid" ] || { echo "not root: the same checks as another user are left out"; return; }
    job_passed "$pid" "$work/as-user.passed" || { cat "$work/as-user.log"; fail "as user $user, the source archive's checks failed"; }
    rm -rf "$other"
    echo "as user $user: the same"
}
