# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. Stages that run as root and as a user of their own, which only root can make:
# the install and the uninstall, the archives (twice at once), and the source archive.

# The files and directories under $1, one a line, with their types; "absent" if $1 is not there.
listing_of() {
    if [ -e "$1" ]; then (cd "$1" && find . -printf '%y %p\n' | sort); else echo absent; fi
}

# Runs the uninstall target of the tree $1 (the command after $1 and $2 sets its environment)
# and fails unless it ends with status $2 (0, or 1 for any failure); its output is in $out.
uninstall_expecting() {
    local tree="$1" want="$2" status=0
    shift 2
    out="$("$@" cmake --build "$tree" --target uninstall 2>&1)" || status=1
    [ "$status" -eq "$want" ] || { printf '%s\n' "$out"; fail "uninstall of $tree: status $status, not $want"; }
}

# Fails unless the uninstall's output $out holds the line "circle-area: ..." that names $1.
expect_said() {
    grep -qF -- "$1" <<<"$out" || { printf '%s\n' "$out"; fail "the uninstall did not say: $1"; }
}

# The install and the uninstall of the built tree $1, in scratch directories under $2, as
# whoever runs this: each case a prefix of its own, checked before and after.
install_checks() {
    local tree="$1" base="$2" prefix stage before
    out=""
    # A staged install, then an uninstall without DESTDIR: refused, the real prefix's own
    # file untouched, the staged files kept; with the DESTDIR, all of it gone.
    prefix="$base/real"
    stage="$base/stage"
    mkdir -p "$prefix/bin"
    echo sentinel >"$prefix/bin/circle-area"
    before="$(listing_of "$prefix")"
    DESTDIR="$stage" quietly cmake --install "$tree" --prefix "$prefix"
    uninstall_expecting "$tree" 1 env -u DESTDIR
    expect_said "uninstall refused, nothing removed: DESTDIR is '', but this tree installed under DESTDIR='$stage'"
    [ "$(cat "$prefix/bin/circle-area")" = sentinel ] || fail "the uninstall touched the real prefix"
    [ -f "$stage$prefix/bin/circle-area" ] || fail "the refused uninstall removed the staged program"
    uninstall_expecting "$tree" 0 env DESTDIR="$stage"
    [ ! -e "$stage" ] || fail "the staged uninstall left $stage: $(listing_of "$stage")"
    [ "$(listing_of "$prefix")" = "$before" ] || fail "the real prefix changed"
    echo "a staged install: refused without its DESTDIR, the real prefix untouched; removed with it"

    # A fresh prefix, with a ";" and a blank in its name, beside a file named as its part before
    # the ";": none of it afterwards, and the other file untouched.
    prefix="$base/semi;colon dir"
    echo unrelated >"$base/semi"
    quietly cmake --install "$tree" --prefix "$prefix"
    uninstall_expecting "$tree" 0 env -u DESTDIR
    [ ! -e "$prefix" ] || fail "the uninstall left $prefix: $(listing_of "$prefix")"
    [ "$(cat "$base/semi")" = unrelated ] || fail "the uninstall touched $base/semi"
    echo "a fresh prefix named with ';' and a blank: gone again, the file beside it untouched"

    # A prefix that already holds what a prefix holds keeps it all; a file changed since the
    # install and a documents directory that is now the user's own symlink are left and named.
    prefix="$base/usual"
    mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/doc/other" "$base/own-docs"
    echo other >"$prefix/share/doc/other/README"
    before="$(listing_of "$prefix")"
    quietly cmake --install "$tree" --prefix "$prefix"
    echo '.\" changed' >>"$prefix/share/man/man1/circle-area.1"
    mv "$prefix/share/doc/circle-area"/* "$base/own-docs/"
    rmdir "$prefix/share/doc/circle-area"
    ln -s "$base/own-docs" "$prefix/share/doc/circle-area"
    uninstall_expecting "$tree" 1 env -u DESTDIR
    expect_said "circle-area: left in place: $prefix/share/man/man1/circle-area.1: changed since the install"
    expect_said "circle-area: left in place: $prefix/share/doc/circle-area: a symlink where the install made a directory"
    expect_said "circle-area: uninstall incomplete"
    [ -f "$base/own-docs/NEWS" ] || fail "the uninstall removed a file through the user's symlink"
    [ ! -e "$prefix/bin/circle-area" ] || fail "the uninstall left the unchanged program"
    # Once the user has put the documents back and taken the changed page away, the uninstall
    # finishes what is left, and the prefix is as it was.
    rm "$prefix/share/man/man1/circle-area.1" "$prefix/share/doc/circle-area"
    mv "$base/own-docs" "$prefix/share/doc/circle-area"
    uninstall_expecting "$tree" 0 env -u DESTDIR
    expect_said "circle-area: already gone: $prefix/share/man/man1/circle-area.1"
    [ "$(listing_of "$prefix")" = "$before" ] ||
        { diff <(printf '%s\n' "$before") <(listing_of "$prefix"); fail "the prefix is not as it was"; }
    echo "a changed file and a symlinked documents directory: left and named; the prefix as it was"

    # A relative DESTDIR, with a trailing slash, and a prefix with repeated slashes: recorded as
    # the absolute paths they name, from where the install ran. The uninstall, which runs in the
    # build tree, refuses a relative DESTDIR and takes the absolute one with or without its
    # slash. The files are write-protected and the uninstall's input is a terminal at its end,
    # where rm would ask, read "no" and keep them: they go all the same.
    local absolute stage_left status=0
    absolute="$(cd "$tree" && pwd)"
    stage="$base/elsewhere/stage"
    mkdir "$base/elsewhere"
    (cd "$base/elsewhere" && DESTDIR=stage/ quietly cmake --install "$absolute" --prefix /usr//local/)
    [ -x "$stage/usr/local/bin/circle-area" ] || fail "no program in $stage"
    chmod a-w "$stage/usr/local/bin/circle-area" "$stage/usr/local/share/man/man1/circle-area.1"
    (cd "$base/elsewhere" && uninstall_expecting "$absolute" 1 env DESTDIR=stage &&
        expect_said "DESTDIR 'stage' is relative, and the uninstall runs in the build tree")
    # rm asking would wait for an answer forever: a minute is the most it may take.
    out="$(timeout 60 script -qec "DESTDIR='$stage/' cmake --build '$absolute' --target uninstall" \
        /dev/null </dev/null 2>&1)" || status=$?
    [ "$status" -eq 0 ] || { printf '%s\n' "$out"; fail "the uninstall at a terminal failed"; }
    expect_said "circle-area: removed $stage/usr/local/bin/circle-area"
    stage_left="$(listing_of "$stage")"
    [ "$stage_left" = absent ] || fail "the uninstall left $stage: $stage_left"
    echo "a relative DESTDIR, a prefix with extra slashes, write-protected files at a terminal: all gone"

    # A bin that was already the user's symlink, as ~/.local/bin often is: what went through it
    # goes, while it points where it did; pointed elsewhere since, it is named and refused.
    prefix="$base/linked"
    mkdir -p "$prefix" "$base/own-bin" "$base/other-bin"
    ln -s "$base/own-bin" "$prefix/bin"
    before="$(listing_of "$prefix")"
    quietly cmake --install "$tree" --prefix "$prefix"
    uninstall_expecting "$tree" 0 env -u DESTDIR
    [ -z "$(ls -A "$base/own-bin")" ] || fail "the uninstall left the program in the user's bin"
    [ "$(listing_of "$prefix")" = "$before" ] || fail "the prefix with the user's bin is not as it was"
    quietly cmake --install "$tree" --prefix "$prefix"
    cp "$base/own-bin/circle-area" "$base/other-bin/"
    ln -sfn "$base/other-bin" "$prefix/bin"
    uninstall_expecting "$tree" 1 env -u DESTDIR
    expect_said "circle-area: left in place: $prefix/bin/circle-area: $prefix/bin points to $base/other-bin now, not where it did at the install"
    [ -x "$base/other-bin/circle-area" ] || fail "the uninstall removed a program through a changed symlink"
    ln -sfn "$base/own-bin" "$prefix/bin"
    uninstall_expecting "$tree" 0 env -u DESTDIR
    [ "$(listing_of "$prefix")" = "$before" ] || fail "the prefix with the user's bin is not as it was"
    echo "the user's symlinked bin: removed through while it pointed where it did, refused once changed"

    # Two installs at once to a fresh prefix, five times: neither loses a directory from the
    # record the other made, so the uninstall leaves nothing.
    local trial
    for trial in 1 2 3 4 5; do
        prefix="$base/together-$trial"
        quietly cmake --install "$tree" --prefix "$prefix" &
        quietly cmake --install "$tree" --prefix "$prefix"
        wait "$!" || fail "one of two installs at once failed"
        uninstall_expecting "$tree" 0 env -u DESTDIR
        [ ! -e "$prefix" ] || fail "after two installs at once, the uninstall left $(listing_of "$prefix")"
    done
    echo "two installs at once to a fresh prefix, five times: the uninstall left nothing"

    # Records read from a directory whose path holds a "[", which a glob would take as a pattern.
    local records="$base/records[1]"
    quietly cmake --install "$tree" --prefix "$base/bracket"
    mkdir "$records"
    cp -R "$tree/install-records" "$records/"
    rm -r "$tree/install-records"
    out="$(cmake "-DRECORDS=$records/install-records" -P cmake/Uninstall.cmake 2>&1)" ||
        { printf '%s\n' "$out"; fail "the uninstall did not read the records under $records"; }
    [ ! -e "$base/bracket" ] || fail "the uninstall with records under $records left $base/bracket"
    echo "records under a path with '[': read, and the install gone"

    # Two prefixes: both are this tree's, and both go; then nothing is left, which is not success.
    quietly cmake --install "$tree" --prefix "$base/one"
    quietly cmake --install "$tree" --prefix "$base/two"
    uninstall_expecting "$tree" 0 env -u DESTDIR
    if [ -e "$base/one" ] || [ -e "$base/two" ]; then
        fail "an install to a second prefix orphaned the first"
    fi
    uninstall_expecting "$tree" 1 env -u DESTDIR
    expect_said "circle-area: nothing to uninstall"
    echo "two prefixes, both removed; then nothing to uninstall, and the target fails"
}

stage_install() {
    local tree=build-ci-install user work base
    quietly cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
    quietly cmake --build "$tree" --target circle-area
    expect_staged_install "$tree" static
    base="$(mktemp -d)"
    scratch+=("$base")
    install_checks "$tree" "$base"

    # The same as a user of its own, in its own clone and tree, where root installs too: the
    # user's uninstall of root's files fails with the reason and keeps the record.
    [ "$(id -u)" -eq 0 ] || { echo "not root: the same checks as another user are left out"; return; }
    user="$(free_uid)"
    work="$(mktemp -d /dev/shm/circle-area-ci.XXXXXX)"
    scratch+=("$work")
    chown "$user:$user" "$work"
    local as_user=(setpriv "--reuid=$user" "--regid=$user" --clear-groups env -i "PATH=$PATH"
        "HOME=$work" "CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL"
        "CIRCLE_AREA_TREES=$CIRCLE_AREA_TREES")
    git bundle create --quiet "$work/commit.bundle" HEAD
    "${as_user[@]}" git -c advice.detachedHead=false clone --quiet "$work/commit.bundle" "$work/src"
    "${as_user[@]}" bash -c "cd '$work/src' && source .ci/run --functions &&
        quietly cmake -S . -B '$tree' -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
        cmake --build '$tree' --target circle-area >/dev/null && mkdir '$work/base' &&
        install_checks '$tree' '$work/base'"
    mkdir -p "$work/root-prefix"
    quietly cmake --install "$work/src/$tree" --prefix "$work/root-prefix"
    uninstall_expecting "$work/src/$tree" 1 "${as_user[@]}"
    expect_said "circle-area: uninstall failed, the record kept: could not remove $work/root-prefix/bin/circle-area: Permission denied"
    [ -x "$work/root-prefix/bin/circle-area" ] || fail "root's program went"
    uninstall_expecting "$work/src/$tree" 0 env -u DESTDIR
    echo "as user $user: the same; its uninstall of root's install failed, naming the reason"
    rm -rf "$work"
}

# The archives of a checkout ($1), made by the release command as whoever runs this, in trees
# of the archives' own, whatever other stages did with theirs: each preset's tree, and the
# release's directory, which gathers them all.
ARCHIVE_TREES=(build-ci-archives-release "${CROSS[@]/#/build-ci-archives-}")

ARCHIVE_TREES=("${ARCHIVE_TREES[@]%%:*}")
RELEASE_FILES=build-ci-archives-release-files

make_archives() {
    (cd "$1" && quietly env CIRCLE_AREA_TREES=ci-archives- cmake -P cmake/Release.cmake)
}

# The binary archives of the archive trees, one a line.
binary_archives() {
    local tree
    for tree in "${ARCHIVE_TREES[@]}"; do
        case "$tree" in
        build-ci-archives-release) echo "build-ci-archives-release/circle-area-$1-Linux-x86_64.tar.gz" ;;
        *) echo "$tree/circle-area-$1-Linux-${tree#build-ci-archives-}.tar.gz" ;;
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
    (cd "$second/src" && exec bash -c 'source .ci/run --functions && archives_once') \
        >"$second/log" 2>&1 &
    pid=$!
    archives_once || status=$?
    wait "$pid" || { cat "$second/log"; fail "the archives run beside this one failed"; }
    [ "$status" -eq 0 ] || fail "the archives run failed"
    local tree
    for tree in "${ARCHIVE_TREES[@]}" "$RELEASE_FILES"; do
        cmp "$tree/SHA256SUMS" "$second/src/$tree/SHA256SUMS" ||
            fail "$tree: the two runs side by side made different archives"
    done
    echo "the run beside this one, in $second/src, made the same archives"
    release_refused "$second/src"
}

archives_once() {
    local version user work expected others tree archive root launcher got manual answer
    version="$(project_version)"
    [ "$(id -u)" -eq 0 ] || fail "this stage runs the archives as another user too: run it as root"
    [ -z "$(git status --porcelain --untracked-files=no)" ] ||
        fail "the checkout has uncommitted changes: make the archives from a clean clone"
    others="$(ls -A /)"
    user="$(free_uid)"

    echo "-- as root, umask 022, in $PWD"
    (umask 022 && make_archives "$PWD")

    # The same as another user, with another umask, in another directory, on a tmpfs. The user
    # has no home and no entry in /etc/passwd: nothing but its work directory is its to write.
    work="$(mktemp -d /dev/shm/circle-area-ci.XXXXXX)"
    scratch+=("$work")
    [ "$(stat -f -c %T "$work")" = tmpfs ] || fail "$work is not on a tmpfs"
    chown "$user:$user" "$work"
    echo "-- as user $user, umask 002, in $work/src"
    local as_user=(setpriv "--reuid=$user" "--regid=$user" --clear-groups env -i "PATH=$PATH"
        "HOME=$work" "CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL"
        "CIRCLE_AREA_TREES=$CIRCLE_AREA_TREES")
    # A bundle of the commit: git refuses to read a repository that another user owns.
    git bundle create --quiet "$work/commit.bundle" HEAD
    "${as_user[@]}" git -c advice.detachedHead=false -c init.defaultBranch=main clone --quiet \
        "$work/commit.bundle" "$work/src"
    "${as_user[@]}" bash -c "umask 002 && cd '$work/src' && source .ci/run --functions &&
        make_archives ."
    # An uncommitted edit is never packed: the source archive stays the commit's, and says so.
    echo '// an uncommitted edit' >>"$work/src/main.cpp"
    got="$("${as_user[@]}" cmake --build "$work/src/build-ci-archives-release" --target package_source 2>&1)"
    grep -qF 'circle-area: uncommitted changes are left out' <<<"$got" ||
        { printf '%s\n' "$got"; fail "the source archive of an edited tree does not say so"; }

    # Byte for byte the same, every archive listed and checked.
    for tree in "${ARCHIVE_TREES[@]}" "$RELEASE_FILES"; do
        (cd "$tree" && sha256sum -c SHA256SUMS) || fail "$tree/SHA256SUMS does not check"
        (cd "$work/src/$tree" && sha256sum -c SHA256SUMS) || fail "$work/src/$tree: no check"
        cmp "$tree/SHA256SUMS" "$work/src/$tree/SHA256SUMS" ||
            fail "$tree: the archives of root and of user $user differ"
        cat "$tree/SHA256SUMS"
    done
    # The README's check, as a user who downloaded one archive and SHA256SUMS runs it.
    local check download
    check="$(grep -m 1 '^sha256sum -c' README.md)" || fail "no sha256sum command in README.md"
    download="$(mktemp -d)"
    scratch+=("$download")
    cp "$RELEASE_FILES/SHA256SUMS" "$RELEASE_FILES/circle-area-$version-Linux-s390x.tar.gz" "$download/"
    (cd "$download" && bash -c "$check") || fail "the README's check failed on one archive: $check"
    echo "the README's check passed on one archive downloaded from the release: $check"
    # The release is every tree's archives, bills and the source archive, and nothing else.
    diff <(cat "${ARCHIVE_TREES[@]/%//SHA256SUMS}" | LC_ALL=C sort -u -k 2) "$RELEASE_FILES/SHA256SUMS" ||
        fail "$RELEASE_FILES/SHA256SUMS is not the trees' archives (<), whole"
    local released
    mapfile -t released < <(awk '{ print $2 }' "$RELEASE_FILES/SHA256SUMS")
    expect_files "$RELEASE_FILES" SHA256SUMS "${released[@]}"
    echo "$RELEASE_FILES holds every tree's archives and bills, the source archive and one SHA256SUMS"
    expected="$(printf '%s\n' "circle-area-$version-Linux-x86_64.tar.gz" \
        "circle-area-$version-Linux-x86_64.spdx.json" "circle-area-$version.tar.gz")"
    [ "$(awk '{ print $2 }' build-ci-archives-release/SHA256SUMS)" = "$expected" ] ||
        fail "build-ci-archives-release/SHA256SUMS does not list exactly: $expected"

    # Nothing written outside the build trees: the user's files all lie in its work directory,
    # root's checkout holds nothing new outside its build trees, and / has nothing new.
    # Every filesystem the user could write to, each on its own (-xdev keeps /proc out).
    local strays places=(/) place
    for place in /tmp /var/tmp /dev/shm /run; do
        if mountpoint -q "$place"; then places+=("$place"); fi
    done
    strays="$(find "${places[@]}" -xdev -path "$work" -prune -o -uid "$user" -print)"
    [ -z "$strays" ] || { printf '%s\n' "$strays"; fail "user $user wrote outside $work"; }
    strays="$(git status --porcelain --ignored | grep -v '^!! build-[^/]*/$' || true)"
    [ -z "$strays" ] || { printf '%s\n' "$strays"; fail "files outside the build trees"; }
    [ "$(ls -A /)" = "$others" ] || fail "something new at the root of the filesystem"
    rm -rf "$work"
    echo "nothing was written outside the build trees"

    # Each binary archive: exactly the install, owned by 0/0, dated at the commit; the program
    # answers from wherever it is unpacked, its manual page reads, its notices name the
    # libraries linked in with the versions of the toolchain that built it.
    local epoch listing archives
    epoch="$(git log -1 --format=%ct HEAD)"
    archives="$(binary_archives "$version")"
    mapfile -t archives <<<"$archives"
    for archive in "${archives[@]}" "build-ci-archives-release/circle-area-$version.tar.gz"; do
        listing="$(TZ=UTC tar --list --verbose --full-time --numeric-owner -zf "$archive")"
        awk -v date="$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" '
            $2 != "0/0" || $4 " " $5 != date ||
            ($1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--)$/) { print; bad = 1 }
            END { exit bad }' <<<"$listing" ||
            fail "$archive: entries not 0/0, 0755 or 0644, or not dated $epoch"
    done
    local gcc_version glibc_version compiler unpacked words files=()
    # What each archive's program must answer: what the program built here answers.
    answer="$(printf '5\n' | env -i build-ci-archives-release/circle-area)"
    for archive in "${archives[@]}"; do
        unpacked="$(mktemp -d)"
        scratch+=("$unpacked")
        tar -xzf "$archive" -C "$unpacked"
        root="$unpacked/$(basename "$archive" .tar.gz)"
        listing="$(installed_files static "$root")"
        mapfile -t files <<<"$listing"
        expect_files "$root" "${files[@]}"
        launcher=()
        compiler=g++
        case "$archive" in
        build-ci-archives-release/*) ;;
        *)
            local arch="${archive%%/*}"
            arch="${arch#build-ci-archives-}"
            launcher=("$(cross_qemu "$arch")")
            compiler="$(cross_field "$arch" 2)-g++"
            ;;
        esac
        file -b "$root/bin/circle-area" | grep -qF ', stripped' || fail "$archive: not stripped"
        got="$(printf '5\n' | env -i "${launcher[@]}" "$root/bin/circle-area")"
        [ "$got" = "$answer" ] || fail "$archive: the program answered: $got"
        manual="$(MANWIDTH=80 man -l "$root/share/man/man1/circle-area.1" 2>&1)"
        grep -q "circle-area $version" <<<"$manual" || fail "$archive: man -l cannot read the page"
        gcc_version="$("$compiler" -dumpfullversion)"
        glibc_version="$(printf '#include <features.h>\n__GLIBC__.__GLIBC_MINOR__\n' |
            "$compiler" -E -P -x c++ - | tail -n 1 | tr -d ' ')"
        for words in "glibc) $glibc_version: LGPL-2.1-or-later" \
            "GCC $gcc_version:" "GPL-3.0-or-later WITH GCC-exception-3.1"; do
            grep -qF "$words" "$root/share/doc/circle-area/THIRD-PARTY-NOTICES" ||
                fail "$archive: the notices do not say: $words"
        done
        # The real sources, never a cross toolchain's packaging-only source packages.
        for words in "Debian's source package glibc " "Debian's source package gcc-"; do
            grep -qF "$words" "$root/share/doc/circle-area/THIRD-PARTY-NOTICES" ||
                fail "$archive: the notices do not say: $words"
        done
        check_bill "${archive%.tar.gz}.spdx.json" "$root/share/doc/circle-area/THIRD-PARTY-NOTICES"
        rm -rf "$unpacked"
        echo "$archive: answers, its manual page reads, glibc $glibc_version and GCC $gcc_version named"
    done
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
print(f"{sys.argv[1]}: SPDX 2.3, {len(linked)} packages linked, as the notice names them")
PYTHON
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

# What stage_source_archive proves, but the suite, as whoever runs it; the unpacked source
# archive is left in $unpacked/$name, for the suite.
source_archive_checks() {
    local version tree=build-ci-source work files program
    version="$(project_version)"
    name="circle-area-$version"
    work="$(mktemp -d)"
    scratch+=("$work")
    archives_of . "$tree"
    cat "$tree/SHA256SUMS"
    unpacked="$work/unpacked"
    mkdir "$unpacked"
    tar -xzf "$tree/$name.tar.gz" -C "$unpacked"
    files="$(tracked)"
    mapfile -t files <<<"$files"
    expect_files "$unpacked/$name" "${files[@]}" .source-release

    # The source archive remakes every archive, the same bytes, with nothing set: with no git,
    # and inside another repository, whose commit and files must not leak in.
    path_without_git "$work/no-git"
    PATH="$work/no-git" archives_of "$unpacked/$name" "$unpacked/$name/build-no-git" \
        -DCMAKE_DISABLE_FIND_PACKAGE_Git=ON
    cmp "$tree/SHA256SUMS" "$unpacked/$name/build-no-git/SHA256SUMS" ||
        fail "the source archive, with no git, did not make the same archives"
    echo "with no git, the unpacked source archive made the same archives"
    mkdir "$work/packaging"
    (cd "$work/packaging" && git init --quiet && mkdir debian && echo 'Source: circle-area' \
        >debian/control && git add debian && git -c user.name=ci -c user.email=ci@invalid \
        commit --quiet -m packaging)
    tar -xzf "$tree/$name.tar.gz" -C "$work/packaging"
    archives_of "$work/packaging/$name" "$work/packaging/$name/build"
    cmp "$tree/SHA256SUMS" "$work/packaging/$name/build/SHA256SUMS" ||
        fail "the source archive inside another repository did not make the same archives"
    echo "inside another repository, the unpacked source archive made the same archives"
    packager_repository_checks "$tree" "$name" "$work/packager"

    # A checkout whose attributes would leave NEWS out and write the documents with CRLF: the
    # source archive is the commit's all the same, and the binary archive is refused.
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

    # An uncommitted edit, another build type and a stale archive of another version.
    clone_checkout "$work/edited"
    echo '// an uncommitted edit' >>"$work/edited/main.cpp"
    quietly cmake -S "$work/edited" -B "$work/edited/build" -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF
    expect_refusal "$work/edited/build" ": main.cpp"
    quietly cmake -S . -B "$work/debug-info" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
    expect_refusal "$work/debug-info" "its build type is 'RelWithDebInfo', not Release"
    # An absolute install directory, as Debian's tools pass them: the staged install keeps it in
    # the stage, off this system, and the archive, which would lack the page, is refused.
    quietly cmake -S . -B "$work/absolute" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        "-DCMAKE_INSTALL_MANDIR=$work/absolute-man"
    expect_refusal "$work/absolute" "the install writes outside its prefix, to /"
    [ ! -e "$work/absolute-man" ] || fail "package installed the page in $work/absolute-man"
    touch "$tree/circle-area-0.9.0-Linux-x86_64.tar.gz"
    quietly cmake --build "$tree" --target package
    if grep -F 0.9.0 "$tree/SHA256SUMS"; then fail "SHA256SUMS lists an archive of another version"; fi
    rm "$tree/circle-area-0.9.0-Linux-x86_64.tar.gz"

    # Two checkouts at paths of different lengths, built with -g: the same program.
    for program in short much/longer/path; do
        clone_checkout "$work/$program/src"
        CXXFLAGS=-g quietly cmake -S "$work/$program/src" -B "$work/$program/src/build" \
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
        quietly cmake --build "$work/$program/src/build" --target circle-area
    done
    cmp "$work/short/src/build/circle-area" "$work/much/longer/path/src/build/circle-area" ||
        fail "built with -g at two paths, the programs differ"
    echo "built with -g at two checkout paths, the programs are the same bytes"

}

stage_source_archive() {
    local unpacked name user work
    source_archive_checks
    (cd "$unpacked/$name" && quietly bash -c "$(readme_test_command)")
    echo "the README's test command passed in the unpacked source archive"
    expect_whole_suite "$unpacked/$name/build"

    # The same checks as a user of its own, in its own clone, every file of it in its directory.
    [ "$(id -u)" -eq 0 ] || { echo "not root: the same checks as another user are left out"; return; }
    user="$(free_uid)"
    work="$(mktemp -d /dev/shm/circle-area-ci.XXXXXX)"
    scratch+=("$work")
    chown "$user:$user" "$work"
    git bundle create --quiet "$work/commit.bundle" HEAD
    local as_user=(setpriv "--reuid=$user" "--regid=$user" --clear-groups env -i "PATH=$PATH"
        "HOME=$work" "TMPDIR=$work" "CMAKE_BUILD_PARALLEL_LEVEL=$CMAKE_BUILD_PARALLEL_LEVEL"
        "CIRCLE_AREA_TREES=$CIRCLE_AREA_TREES")
    "${as_user[@]}" git -c advice.detachedHead=false clone --quiet "$work/commit.bundle" "$work/src"
    "${as_user[@]}" bash -c "cd '$work/src' && source .ci/run --functions && source_archive_checks"
    rm -rf "$work"
    echo "as user $user: the same"
}
