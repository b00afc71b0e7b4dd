# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. The release and its archives, as root and as a user of their own, twice at
# once: the signatures and the user's check of them, uscan, the LGPL sources, the buildinfo, the
# bills and the notices, and every archive entry's mode.

# The archives of a checkout ($1), made by the release command as whoever runs this, in trees
# of the archives' own, whatever other stages did with theirs: the release's tree of each preset
# (build-TREES-release-PRESET), and the release's directory, which gathers them all.
RELEASE_TREE=build-ci-archives-release-
ARCHIVE_TREES=("${RELEASE_TREE}release" "${CROSS[@]/#/$RELEASE_TREE}")

ARCHIVE_TREES=("${ARCHIVE_TREES[@]%%:*}")
RELEASE_FILES=build-ci-archives-release-files

# The written offer CI's releases give: a machine's archive may no longer serve the source
# versions its toolchains were built from, and a release carries the sources or an offer.
SOURCE_OFFER="For the source of each part under the LGPL that the listing names as missing, write
to the circle-area authors: for three years from the release they send it, on a medium
customarily used for software interchange, for no more than the cost of sending it."

# Further arguments go to the release command before -P (a signing key). The release gives the
# written offer of CI's releases.
make_archives() {
    local checkout="$1" offer
    shift
    offer="$(mktemp)"
    printf '%s\n' "$SOURCE_OFFER" >"$offer"
    (cd "$checkout" && quietly env CIRCLE_AREA_TREES=ci-archives- cmake "-DCIRCLE_AREA_SOURCE_OFFER=$offer" \
        "$@" -P cmake/Release.cmake)
    rm -f "$offer"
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
        fail_showing "$output" "the release command's failure does not name its step"
    [ "$(listing_of "$1/$RELEASE_FILES") $(cat "$1/$RELEASE_FILES/SHA256SUMS")" = "$before" ] ||
        fail "the failed release changed $1/$RELEASE_FILES"
    [ ! -e "$1/$RELEASE_FILES.partial" ] || fail "the failed release left $1/$RELEASE_FILES.partial"
    (cd "$1" && git checkout --quiet -- main.cpp)
    grep -F 'circle-area release failed at' <<<"$output" | sed 's/^ *//'
}

# The archives stage makes the release twice at once, by two callers as unlike as it can make
# them: here as root, umask 022, signed; and as a user of its own, umask 002, in a clone on a
# tmpfs, unsigned, from a caller's environment planted to reach the build. Neither may meet the
# other, and both must give the same bytes.
stage_archives() {
    local version user work as_user=() others keys key=() pid status=0
    version="$(project_version)"
    [ "$(id -u)" -eq 0 ] || fail "this stage runs the archives as another user too: run it as root"
    [ -z "$(git status --porcelain --untracked-files=no)" ] ||
        fail "the checkout has uncommitted changes: make the archives from a clean clone"
    others="$(ls -A /)"
    keys="$(mktemp -d)"
    scratch+=("$keys")
    throwaway_key "$keys" key
    another_user user work as_user
    echo "-- as user $user, umask 002, in $work/src, unsigned, beside the run as root"
    "${as_user[@]}" bash -c "umask 002 && cd '$work/src' && source .ci/run --functions &&
        archives_planted && : >'$work/passed'" >"$work/log" 2>&1 &
    pid=$!
    echo "-- as root, umask 022, in $PWD, signed"
    (umask 022 && env GNUPGHOME="$keys" bash -c 'source .ci/run --functions && make_archives "$@"' \
        make_archives "$PWD" "${key[@]}") || status=$?
    job_passed "$pid" "$work/passed" || fail_showing "$(<"$work/log")" "the release as user $user failed"
    cat "$work/log"
    [ "$status" -eq 0 ] || fail "the release as root failed"
    archives_checked "$version" "$keys" "$work" "$user" "$others" "${as_user[@]}"
    release_refused .
}

# The release made, as the user running this, from an environment planted to reach the build
# and with a stale signature left in the release's directory: it must hold no signature.
archives_planted() {
    local hermetic=()
    planted_environment hermetic
    echo "unsigned, from ${hermetic[*]}"
    env "${hermetic[@]}" bash -c 'source .ci/run --functions && make_archives .' ||
        fail "the release from the planted environment failed"
    [ -z "$(find "$RELEASE_FILES" -name '*.asc')" ] ||
        fail "the unsigned release left a signature: $(find "$RELEASE_FILES" -name '*.asc')"
    echo "unsigned: no signature in $RELEASE_FILES"
}

# The checks of the two releases of version $1: this one's signatures (the key's GnuPG home
# $2), uscan, LGPL sources and buildinfo; the other, made by user $4 in $3/src (the command
# after $5 runs as that user), the same bytes, with nothing written outside $3 nor at / beyond
# $5; and every archive's entries and program.
archives_checked() {
    local version="$1" keys="$2" work="$3" user="$4" others="$5" archive archives answer
    shift 5
    signatures_verify "$keys" "$version"
    uscan_takes_release "$keys" "$version"
    lgpl_sources_checks "$keys" "$version"
    buildinfo_recomputed "$version"
    edited_source_archive "$work/src" "$@"
    archives_alike "$work/src" "$user"
    release_whole "$version"
    nothing_outside "$work" "$user" "$others"
    archives="$(binary_archives "$version")"
    mapfile -t archives <<<"$archives"
    archive_entries "$version" "${archives[@]}"
    # What each archive's program must answer: what the program built here answers.
    answer="$(printf '5\n' | env -i "${RELEASE_TREE}release/circle-area")"
    for archive in "${archives[@]}"; do binary_archive_right "$archive" "$version" "$answer"; done
}

# For the unsigned run: what must not change a byte of the release, this run's archives being
# compared with the signed run's. The environment goes to the caller's array named $1.
planted_environment() {
    local -n planted_variables="$1"
    local planted
    planted="$(mktemp -d)"
    scratch+=("$planted")
    # An earlier release's signature must not outlive it.
    mkdir -p "$RELEASE_FILES"
    echo stale >"$RELEASE_FILES/SHA256SUMS.asc"
    # Nor may a builder's tree configured otherwise, or its flags, compilers' launchers,
    # time or language (French, which the linker, binutils and the C library translate).
    quietly env CIRCLE_AREA_TREES=ci-archives-release- cmake --preset release \
        -DCMAKE_INSTALL_DOCDIR=share/doc/elsewhere
    # Each of these reaches a compile, a link, make or tar where the caller's environment
    # does: a header directory whose <cstdlib> stops any compile that finds it, make's own
    # variables, tar's options, GCC's search paths; and one of no tool's.
    mkdir -p "$planted/include"
    printf '%s\n' '#error CPATH reached a compile of the release' >"$planted/include/cstdlib"
    # shellcheck disable=SC2034 # the caller's array
    planted_variables=(CXXFLAGS="-O1 -g" CFLAGS=-O0 CPPFLAGS=-DNDEBUG "LDFLAGS=-Wl,-O1"
        SOURCE_DATE_EPOCH=86400 CMAKE_CXX_COMPILER_LAUNCHER=env CMAKE_BUILD_TYPE=Debug
        LC_ALL=fr_FR.UTF-8 LANGUAGE=fr "MAKEFLAGS=CXX_FLAGS=-O1" "CPATH=$planted/include"
        "CPLUS_INCLUDE_PATH=$planted/include" "LIBRARY_PATH=$planted"
        "GCC_EXEC_PREFIX=$planted/" TAR_OPTIONS=--blocking-factor=1 GZIP=-1
        CIRCLE_AREA_MADE_UP=1)
}

# A signing key made for this run alone in the GnuPG home $1, no passphrase: the argument that
# names it to the release command goes to the caller's array named $2, and its public key, as a
# releaser publishes it, to $1/signing-key.asc.
throwaway_key() {
    local -n key_argument="$2"
    local fingerprint
    GNUPGHOME="$1" quietly gpg --batch --passphrase '' --quick-gen-key \
        'circle-area CI <ci@circle-area.invalid>' ed25519 sign 1d
    fingerprint="$(GNUPGHOME="$1" gpg --batch --with-colons --list-keys 2>/dev/null | awk -F: '/^fpr/ && !found { print $10; found = 1 }')"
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
        kill -0 "$server" 2>/dev/null || fail_showing "$(<"$work/server.log")" "the release's server did not start"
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
        { kill "$server"; fail_showing "$log" "uscan did not take the release"; }
    kill "$server"
    grep -q 'Good signature' <<<"$log" || fail_showing "$log" "uscan verified no signature"
    grep -qF "Newest version of circle-area on remote site is $2, local version" <<<"$log" ||
        fail_showing "$log" "uscan did not take $2 as the newest version"
    cmp "$work/downloads/circle-area-$2.tar.gz" "$RELEASE_FILES/circle-area-$2.tar.gz" ||
        fail "uscan's download is not the release's source archive"
    echo "uscan took circle-area-$2.tar.gz from the release, its signature verified"
}

# The release of version $2 carries the Debian source of each part under the LGPL that its
# programs link, as its listing says, and the buildinfo names what is missing; where one is, the
# listing and every program's notices carry the written offer CI's releases give. Then, in a tree
# of its own under $1 whose one part is at a version no archive serves: without an offer the
# release fails, naming it; with one the listing carries it; strict, it fails all the same.
lgpl_sources_checks() {
    local version="$2" name listing wanted carried tree
    name="circle-area-$version-lgpl-sources"
    listing="$RELEASE_FILES/$name.txt"
    wanted="$(cat "${ARCHIVE_TREES[@]/%//circle-area-packages.txt}" | awk -F'|' '$4 ~ /LGPL/ && $5 != "" { print $5 " " $6 }' | sort -u)"
    [ -n "$wanted" ] || fail "the release's programs link nothing under the LGPL: no source to look for"
    [ "$(sed -n 's/^- \([^ ]*\) \([^:]*\): .*/\1 \2/p' "$listing" | sort)" = "$wanted" ] ||
        fail_showing "$(<"$listing")" "$listing does not name exactly the LGPL parts' sources: $wanted"
    # Two Debian revisions of one upstream version share its orig tarball, which the tar holds once.
    carried="$(sed -n 's/^- [^:]*: carried: //p' "$listing" | tr ' ' '\n' | sort -u)"
    [ -n "$carried" ] || fail "the release carries no LGPL source at all"
    [ "$(tar -tf "$RELEASE_FILES/$name.tar" | sed -n 's|^\./\(.\)|\1|p' | sort)" = "$carried" ] ||
        fail "$name.tar does not hold exactly the files $listing says it carries"
    if grep -q ': missing: ' "$listing"; then
        grep -q '^LGPL-Sources-Missing: ' "$RELEASE_FILES/circle-area-$version.buildinfo" ||
            fail "the buildinfo does not name the missing LGPL sources"
        [[ "$(<"$listing")" == *"$SOURCE_OFFER"* ]] || fail_showing "$(<"$listing")" "$listing names a missing source without the written offer"
    fi
    for tree in "${ARCHIVE_TREES[@]}"; do
        [[ "$(<"$tree/THIRD-PARTY-NOTICES")" == *"$SOURCE_OFFER"* ]] ||
            fail_showing "$(<"$tree/THIRD-PARTY-NOTICES")" "$tree/THIRD-PARTY-NOTICES does not carry the written offer the release was given"
    done
    echo "the release carries $(wc -l <<<"$carried") files of the LGPL parts' sources, $(du -m "$RELEASE_FILES/$name.tar" | cut -f1) MiB; missing: $(grep -c ': missing: ' "$listing" || true), with the written offer in the listing and in every program's notices"
    licences_from_sources "$RELEASE_FILES/$name.tar" "$1/licences"
    lgpl_sources_refusals "$1/lgpl"
}

# Every object the programs link is credited with its source's licence, as the sources that the
# release's tar $1 carries say; and a tree under $2 whose first object is credited MIT, which no
# source here is under, fails, naming it. One run checks both, reading the sources once: its one
# problem must be the planted one.
licences_from_sources() {
    local output planted="$2/${ARCHIVE_TREES[0]}" object
    mkdir -p "$planted"
    cp "${ARCHIVE_TREES[0]}"/circle-area-{linked.cmake,packages.txt,objects.txt} "$planted/"
    object="$(head -n 1 "$planted/circle-area-objects.txt" | cut -d'|' -f2)"
    sed -i '1s/^\([^|]*|[^|]*\)|[^|]*|/\1|MIT|/' "$planted/circle-area-objects.txt"
    if output="$(python3 .ci/licence-sources.py "$1" "${ARCHIVE_TREES[@]}" "$planted" 2>&1)"; then
        fail_showing "$output" "an object credited MIT passed the check of its source's licence"
    fi
    [ "$(grep -cF ', credited ' <<<"$output")" -eq 1 ] ||
        fail_showing "$output" "the notices credit an object with a licence other than its source's, or the check failed"
    grep -qF "$planted: $object, credited MIT: its source" <<<"$output" ||
        fail_showing "$output" "the check of a planted MIT does not name $object and its source"
    grep -v -e "^$planted" -e 'objects are not credited' <<<"$output"
    echo "an object planted as MIT ($object) fails the check of its source's licence, naming it, and it alone"
}

# The LGPL sources' step in the tree $1, its one part at a version no archive serves: without a
# written offer it fails, naming the part and the way; with one, the listing carries the offer; a
# strict release fails all the same; neither failure writes the sources' archive.
lgpl_sources_refusals() {
    local work="$1" output
    mkdir -p "$work/tree"
    echo 'glibc|glibc|0.0|LGPL-2.1-or-later|glibc|0.0-0|https://example.invalid/' >"$work/tree/circle-area-packages.txt"
    printf '%s\n' 'Write to the releaser for the source, for three years.' >"$work/offer"
    quietly cmake "-DTREES=$work/tree" "-DOUT=$work/out" -DNAME=offered -DEPOCH=0 \
        "-DWORK=$work/apt-offer" "-DOFFER=$work/offer" -P cmake/LgplSources.cmake
    if ! grep -q '^- glibc 0.0-0: missing: ' "$work/out/offered.txt" ||
        ! grep -qxF 'Write to the releaser for the source, for three years.' "$work/out/offered.txt"; then
        fail_showing "$(<"$work/out/offered.txt")" "the listing of a missing source does not carry the written offer"
    fi
    local case
    for case in "no offer|" "strict|-DOFFER=$work/offer;-DSTRICT=ON"; do
        local options=()
        IFS=';' read -r -a options <<<"${case#*|}"
        if output="$(cmake "-DTREES=$work/tree" "-DOUT=$work/${case%%|*}" -DNAME=refused -DEPOCH=0 \
            "-DWORK=$work/apt-refused" "${options[@]}" -P cmake/LgplSources.cmake 2>&1)"; then
            fail_showing "$output" "a release with a source missing and ${case%%|*} went on"
        fi
        grep -qF 'circle-area: the sources of parts under the LGPL are missing: glibc 0.0-0' <<<"$(head -n 1 <<<"$output")" ||
            fail_showing "$output" "the failure of a release with ${case%%|*} does not name the missing source first"
        [ ! -e "$work/${case%%|*}/refused.tar" ] || fail "the release with ${case%%|*} wrote its sources archive all the same"
    done
    echo "a missing source: without a written offer the release fails, naming it; with one the listing carries it; strict, it fails all the same"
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
        fail_showing "$output" "the source archive of an edited tree does not say so"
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
        fail_showing "$(<"$errors")" "could not search every filesystem for the files of user $2"
    [ -z "$strays" ] || fail_showing "$strays" "user $2 wrote outside $1"
    strays="$(git status --porcelain --ignored | grep -v '^!! build-[^/]*/$' || true)"
    [ -z "$strays" ] || fail_showing "$strays" "files outside the build trees"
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
