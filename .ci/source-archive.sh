# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. The source archive, as root and as a user of their own: reuse lint, the
# archives remade from it with no git or inside another repository, and the package target's
# refusals.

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
        fail_showing "$output" "the refusal does not say: $words"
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
        fail_showing "$output" "a packager's repository of the source archive made no archives"
    grep -qF "files that are not the release's are left out: debian/control" <<<"$output" ||
        fail_showing "$output" "the archives did not name debian/control as left out"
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
# are, said $2. With $3, the build tree it holds, which must hold files: no annotation claims a
# licence or copyright for what a build makes (it holds others' code), so reuse lint names exactly
# the files of that tree, and nothing else, as lacking them: no other section of its report (bad,
# missing or unused licences, read errors) but its summary and, in reuse 5, its recommendations.
reuse_lint_unpacked() {
    local output named
    if [ -z "${3:-}" ]; then
        output="$(cd "$1" && reuse lint 2>&1)" ||
            fail_showing "$output" "reuse lint failed in the unpacked source archive, $2"
        echo "reuse lint passed in the unpacked source archive, $2"
        return
    fi
    [ -f "$1/$3/CMakeCache.txt" ] || fail "no build tree $1/$3: the check would look at the sources alone"
    if output="$(cd "$1" && reuse lint 2>&1)"; then
        fail_showing "$output" "reuse lint passed on a build tree that no annotation claims: something claims $3"
    fi
    # The files it names, from its section of them, up to its summary.
    named="$(sed -n '/^# MISSING COPYRIGHT AND LICENSING INFORMATION$/,/^# SUMMARY$/s/^\* //p' <<<"$output" | sed "s|^$1/||")"
    if [ -z "$named" ] || grep -v "^$3/" <<<"$named" | grep -q . ||
        grep '^# ' <<<"$output" | grep -qvxE '# (MISSING COPYRIGHT AND LICENSING INFORMATION|SUMMARY|RECOMMENDATIONS)'; then
        fail_showing "$output" "reuse lint in the unpacked source archive, $2, found more than the build tree's files lacking a claim"
    fi
    echo "reuse lint in the unpacked source archive, $2: the sources pass, and the $(wc -l <<<"$named") files of $3 carry no claim"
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
    job_passed "$pid" "$work/as-user.passed" || fail_showing "$(<"$work/as-user.log")" "as user $user, the source archive's checks failed"
    rm -rf "$other"
    echo "as user $user: the same"
}
