# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. The release as a distribution takes it: a Debian package built from the
# source archive with a debian/ written here, outside the project, as a packager would write it.

# The debian/rules file $1: dh with every hardening flag, and no tests, nor GoogleTest, under
# nocheck.
write_debian_rules() {
    cat >"$1" <<'EOF'
#!/usr/bin/make -f
export DEB_BUILD_MAINT_OPTIONS = hardening=+all

%:
	dh $@

# A build that runs no tests builds none, and so needs no GoogleTest.
override_dh_auto_configure:
	dh_auto_configure -- -DCIRCLE_AREA_INSTALL_LICENSE=OFF \
		$(if $(filter nocheck,$(DEB_BUILD_OPTIONS)),-DBUILD_TESTING=OFF)
EOF
    chmod +x "$1"
}

# The installed-package tests of debian/tests ($1), as autopkgtest runs them: the project's own
# suite, built from the source, against the installed program (CIRCLE_AREA_TEST_INSTALLED), or
# against the one $CIRCLE_AREA_INSTALLED names where the package is unpacked elsewhere.
write_debian_tests() {
    mkdir -p "$1"
    cat >"$1/control" <<'EOF'
Tests: installed-suite
Depends: @, cmake, g++, libgtest-dev, make
Restrictions: allow-stderr
EOF
    cat >"$1/installed-suite" <<'EOF'
#!/bin/sh
# The project's suite against the installed program.
set -e
program="${CIRCLE_AREA_INSTALLED:-/usr/bin/circle-area}"
build="${AUTOPKGTEST_TMP:?}/build"
cmake -S . -B "$build" -DCIRCLE_AREA_TEST_INSTALLED="$program"
cmake --build "$build" --target circle-area-tests -j "$(nproc)"
CIRCLE_AREA_TEST_INSTALLED="$program" ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
EOF
    chmod +x "$1/installed-suite"
}

# Writes into the unpacked source archive $1 a debian/ for version $2 that builds with
# debhelper's cmake build system, as a first upload would: the licence texts left to the
# copyright file, and the newest Standards-Version the lintian here knows.
write_debian_directory() {
    local top="$1" version="$2" standards
    standards="$(python3 -c 'import json
print(json.load(open("/usr/share/lintian/data/debian-policy/releases.json"))["releases"][0]["version"])')"
    [ -n "$standards" ] || fail "no Standards-Version from lintian's data"
    mkdir -p "$top/debian/source"
    echo '3.0 (quilt)' >"$top/debian/source/format"
    cat >"$top/debian/control" <<EOF
Source: circle-area
Section: math
Priority: optional
Maintainer: Circle Area CI <ci@circle-area.invalid>
Build-Depends: debhelper-compat (= 13), cmake, libgtest-dev <!nocheck>
Standards-Version: $standards
Rules-Requires-Root: no

Package: circle-area
Architecture: any
Depends: \${shlibs:Depends}, \${misc:Depends}
Description: area of a circle from its radius
 A small console program: it asks for the radius of a circle in inches and
 answers with the area of that circle in square inches.
EOF
    write_debian_rules "$top/debian/rules"
    write_debian_tests "$top/debian/tests"
    cat >"$top/debian/changelog" <<EOF
circle-area ($version-1) unstable; urgency=medium

  * Initial release.

 -- Circle Area CI <ci@circle-area.invalid>  $(date -R -d @"$(git log -1 --format=%ct)")
EOF
    {
        printf '%s\n' 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
            'Upstream-Name: circle-area' '' 'Files: *' \
            'Copyright: 2026 The circle-area authors' 'License: MIT'
        sed -e 's/^$/./' -e 's/^/ /' LICENSES/MIT.txt
    } >"$top/debian/copyright"
}

# The suite as a Debian package build runs it: dpkg-buildpackage's dh_auto_test, through make's
# test target and with the environment and flags a package build gives; then lintian, which
# may say nothing but that a first upload closes no bug.
stage_debian_package() {
    local base version top tags
    base="$(mktemp -d)"
    scratch+=("$base")
    version="$(project_version)"
    clone_checkout "$base/src"
    (cd "$base/src" && quietly cmake -S . -B build -DBUILD_TESTING=OFF &&
        quietly cmake --build build --target package_source)
    cp "$base/src/build/circle-area-$version.tar.gz" "$base/circle-area_$version.orig.tar.gz"
    tar -xzf "$base/circle-area_$version.orig.tar.gz" -C "$base"
    top="$base/circle-area-$version"
    [ -f "$top/CMakeLists.txt" ] || fail "the source archive did not unpack into $top"
    write_debian_directory "$top" "$version"
    (cd "$top" && env -u CIRCLE_AREA_SUITE_LAUNCHER -u CTEST_PARALLEL_LEVEL \
        dpkg-buildpackage -us -uc -b >"$base/build.log" 2>&1) ||
        { tail -n 80 "$base/build.log"; fail "dpkg-buildpackage failed"; }
    grep -q 'tests passed, 0 tests failed' "$base/build.log" ||
        { tail -n 80 "$base/build.log"; fail "the package build ran no suite"; }
    grep -E '^[0-9]+% tests passed' "$base/build.log"
    # Run as root, lintian says so first; that line is no tag.
    tags="$(lintian --tag-display-limit 0 "$base/circle-area_${version}-1_"*.changes 2>&1 |
        grep -vxF 'running with root privileges is not recommended!' || true)"
    if grep -v '^W: circle-area: initial-upload-closes-no-bugs ' <<<"$tags" | grep -q .; then
        printf '%s\n' "$tags"
        fail "lintian tagged the package"
    fi
    echo "dpkg-buildpackage -us -uc -b passed, its dh_auto_test included; lintian: ${tags:-nothing}"
    installed_package_tests "$base" "$top" "$base/circle-area_${version}-1_$(dpkg --print-architecture).deb"
    nocheck_package "$top"
}

# The installed-package tests of the unpacked source $2 against the package $3, in $1. autopkgtest
# installs the package, so it runs them (null virtualisation) only in a root that CI throws away
# (the alone stage's); elsewhere the package is unpacked into $1 and the same test runs against
# the program there.
installed_package_tests() {
    local log="$1/autopkgtest.log"
    if [ -n "${CIRCLE_AREA_CI_THROWAWAY:-}" ]; then
        autopkgtest "$3" "$2" -- null >"$log" 2>&1 || fail_showing "$(tail -n 80 "$log")" "autopkgtest of $3 failed"
        grep -qE '^installed-suite +PASS' "$log" || fail_showing "$(tail -n 40 "$log")" "autopkgtest did not pass installed-suite"
        echo "autopkgtest (null, in a root CI throws away): installed-suite PASS"
        return
    fi
    dpkg-deb -x "$3" "$1/installed"
    mkdir -p "$1/autopkgtest-tmp"
    (cd "$2" && env -u CIRCLE_AREA_SUITE_LAUNCHER AUTOPKGTEST_TMP="$1/autopkgtest-tmp" \
        CIRCLE_AREA_INSTALLED="$1/installed/usr/bin/circle-area" debian/tests/installed-suite) >"$log" 2>&1 ||
        fail_showing "$(tail -n 80 "$log")" "debian/tests/installed-suite failed against the unpacked package"
    grep -qE '^100% tests passed' "$log" || fail_showing "$(tail -n 40 "$log")" "debian/tests/installed-suite ran no passing suite"
    echo "debian/tests/installed-suite against the package unpacked (autopkgtest itself runs in the alone stage's root): $(grep -E '^100% tests passed' "$log")"
}

# The package of the unpacked source archive $1 built without its tests (nocheck), as a
# distribution builds it to bootstrap: no GoogleTest needed, and nothing said of it.
nocheck_package() {
    local log
    log="$(mktemp)"
    scratch+=("$log")
    (cd "$1" && env -u CIRCLE_AREA_SUITE_LAUNCHER -u CTEST_PARALLEL_LEVEL DEB_BUILD_OPTIONS=nocheck \
        dpkg-buildpackage -us -uc -b -Pnocheck >"$log" 2>&1) ||
        { tail -n 80 "$log"; fail "dpkg-buildpackage with nocheck failed"; }
    ! grep -qF 'GoogleTest' "$log" || { grep -F 'GoogleTest' "$log"; fail "a nocheck build spoke of GoogleTest"; }
    ! grep -qE '^[0-9]+% tests passed' "$log" || fail "a nocheck build ran the suite"
    ! grep -qF 'circle-area-tests' "$log" || fail "a nocheck build built the suite, which needs GoogleTest"
    echo "DEB_BUILD_OPTIONS=nocheck: built without tests, nothing said of GoogleTest"
}

# reprotest's builds of the archives (the command $2) in a clone under $1, against the plain
# clone's. reprotest varies the user namespace's view of the system: where this kernel refuses a
# process of its own one (a chroot, many containers), reprotest cannot run here, and that is
# said, naming the helper's error, rather than blamed on the archives.
reprotest_varied() {
    local work="$1" build="$2" refused status=0
    if ! refused="$(unshare --user --map-root-user true 2>&1)"; then
        echo "reprotest cannot run here: this kernel refuses a user namespace (unshare --user: $refused); its variations are not tried"
        return
    fi
    clone_checkout "$work/varied"
    (cd "$work/varied" && reprotest --vary=+all,-user_group --min-cpus="$(nproc)" \
        --store-dir="$work/reprotest" -c "$build" . 'build-rp/*.tar.gz build-rp/*.spdx.json' \
        >"$work/reprotest.log" 2>&1) || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$work/reprotest.log"
        # reprotest's own status for a build it could not run, as against archives that differ.
        [ "$status" -ne 125 ] || fail "reprotest could not build the archives (status 125, its log above)"
        fail "reprotest found the archives not reproducible (status $status)"
    fi
    grep -qx 'Reproduction successful' "$work/reprotest.log" ||
        fail_showing "$(<"$work/reprotest.log")" "reprotest did not say the reproduction succeeded"
    (cd "$work/reprotest/control/source-root/build-rp" && sha256sum --quiet -c "$work/plain/build-rp/SHA256SUMS") ||
        fail "reprotest's builds differ from the plain clone's"
    echo "reprotest: the same archives with every variation it can apply here (all but the user)"
}

# The binary and source archives made again as a packager's machine may make them, and compared
# byte for byte with a plain clone's: by reprotest (reproducible-builds.org's tool), which builds
# twice and varies, the second time, all it can here (the environment, the build path, the
# kernel's name, address-space layout, the number of CPUs, the clock, the order in which
# directories list their files, the host and domain names, HOME, the locale, PATH, the time zone
# and the umask); then in checkouts whose files are dated long before and long after the
# release's time, and in one built with -g. reprotest cannot vary the user here, as this machine
# has no second account: the archives stage builds as a user of its own instead.
stage_reprotest() {
    local work age build
    work="$(mktemp -d)"
    scratch+=("$work")
    build='cmake -S . -B build-rp -DBUILD_TESTING=OFF >/dev/null && cmake --build build-rp --target package package_source >/dev/null'
    clone_checkout "$work/plain"
    (cd "$work/plain" && bash -c "$build")
    reprotest_varied "$work" "$build"
    for age in 1990-01-01 2037-12-31; do
        clone_checkout "$work/dated-$age"
        git -C "$work/dated-$age" ls-files -z | (cd "$work/dated-$age" && xargs -0 touch -d "$age")
        (cd "$work/dated-$age" && bash -c "$build")
        cmp "$work/plain/build-rp/SHA256SUMS" "$work/dated-$age/build-rp/SHA256SUMS" ||
            fail "a checkout whose files are dated $age made other archives"
    done
    clone_checkout "$work/elsewhere/with/debug/information"
    (cd "$work/elsewhere/with/debug/information" && CXXFLAGS=-g bash -c "$build")
    cmp "$work/plain/build-rp/SHA256SUMS" "$work/elsewhere/with/debug/information/build-rp/SHA256SUMS" ||
        fail "a -g build in another directory made other archives"
    echo "files dated 1990 and 2037, and a -g build in another directory: the same archives"
}
