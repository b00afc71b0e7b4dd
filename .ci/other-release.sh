# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run. CI in minimal roots that debootstrap makes from this machine's own mirror,
# kept in a cache outside the checkout so that a second run on one machine reuses them; inside
# one, CI's own setup installs what the stages need, and nothing of this machine's is seen. The
# alone stage runs every stage by itself in a fresh copy of a minimal root of the other Debian
# release the project builds on (13 on a Debian 12 machine, 12 on a Debian 13 one): each stage so
# passes on both releases, and stands alone.

# The other release's codename and name, "trixie debian-13", for this machine.
other_release() {
    case "$(machine)" in
    debian-12) echo "trixie debian-13" ;;
    debian-13) echo "bookworm debian-12" ;;
    *) fail "CI knows Debian 12 and 13, not $(machine): no other release to run on" ;;
    esac
}

# The Debian mirror of this machine's apt sources (deb822 or one-line), its first that is not
# the security archive.
debian_mirror() {
    local mirror
    mirror="$({ cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null || true; } |
        awk '/^URIs:/ { for (i = 2; i <= NF; i++) print $i } /^deb / { print ($2 ~ /^\[/ ? $3 : $2) }' |
        { grep -E '/debian/?$' || true; } | sed -n 1p)"
    [ -n "$mirror" ] || fail "no Debian mirror in this machine's apt sources"
    printf '%s\n' "${mirror%/}"
}

# The cache of the roots: CIRCLE_AREA_CI_ROOTS, or /var/cache/circle-area-ci.
roots_cache() {
    printf '%s\n' "${CIRCLE_AREA_CI_ROOTS:-/var/cache/circle-area-ci}"
}

# Makes the minimal root $2 of the release $1 (a codename) where the cache has none whole. A
# root is whole once debootstrap has finished it: a run stopped halfway leaves none that counts.
make_release_root() {
    local codename="$1" root="$2" mirror
    if [ ! -e "$root/.whole" ]; then
        mirror="$(debian_mirror)"
        remove_root "$root"
        mkdir -p "$root"
        # A debootstrap that fails leaves its /proc mounted in the root.
        if ! debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$root.log" 2>&1; then
            cat "$root.log" >&2
            remove_root "$root"
            fail "debootstrap could not make a minimal $codename root from $mirror"
        fi
        rm -f "$root.log"
        : >"$root/.whole"
        echo "made a minimal $codename root in $root"
    else
        echo "the minimal $codename root in $root, from an earlier run"
    fi
}

# Removes the root $1, first taking away whatever this mount namespace has mounted inside it;
# never crosses into another file system.
remove_root() {
    [ -e "$1" ] || return 0
    { findmnt -rn -o TARGET | grep -F "$1/" || true; } | sort -r | xargs -r -d '\n' umount -l
    rm -rf --one-file-system "$1"
}

# Runs CI's stages $2... in the root $1, on a fresh clone of this commit, as root, with the
# system's file systems mounted in a mount namespace of its own, which takes them away however
# it ends. A compiler cache of CI's ($ROOT_CCACHE, a directory outside the root) is mounted
# there for the suite's compiles: a cache, which holds no header a compile could miss.
run_in_root() {
    local root="$1" work status=0
    shift
    work="$(mktemp -d "$root/tmp/circle-area-ci.XXXXXX")"
    scratch+=("$work")
    clone_checkout "$work/src"
    # shellcheck disable=SC2016 # the inner shell expands them
    unshare --mount --propagation private bash -c '
        root="$1" && shift && work="$1" && shift && cache="$1" && shift
        readlink /proc/self/ns/mnt >"$work/namespace" || exit 125
        mount --rbind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
            mount -t sysfs sysfs "$root/sys" && mount -t tmpfs tmpfs "$root/run" &&
            mkdir -p "$root/run/lock" && chmod 1777 "$root/run/lock" || exit 125
        if [ -n "$cache" ]; then
            mkdir -p "$root/var/cache/circle-area-ccache" &&
                mount --bind "$cache" "$root/var/cache/circle-area-ccache" || exit 125
        fi
        chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
            LANG=C.UTF-8 CI=true TERM="${TERM:-dumb}" \
            CIRCLE_AREA_CI_CCACHE="${cache:+/var/cache/circle-area-ccache}" \
            CIRCLE_AREA_CI_THROWAWAY="${CIRCLE_AREA_CI_THROWAWAY:-}" /bin/bash -c "cd \"\$1\" && shift && bash .ci/run \"\$@\"" \
            in-root "${work#"$root"}/src" "$@"' root "$root" "$work" "${ROOT_CCACHE:-}" "$@" </dev/null || status=$?
    end_processes_in "$(cat "$work/namespace" 2>/dev/null)"
    return "$status"
}

# Ends what a stage left running in the mount namespace $1 (gpg's agent, say), which would
# otherwise keep the namespace, and the root's files, in use. Only this run's namespace: another
# run in the same root has one of its own.
end_processes_in() {
    local process
    [ -n "$1" ] || return 0
    for process in /proc/[0-9]*; do
        [ "$(readlink "$process/ns/mnt" 2>/dev/null)" != "$1" ] || kill -9 "${process#/proc/}" 2>/dev/null || true
    done
}

# Removes the copies of roots that a run stopped halfway left in the cache: those whose lock no
# run holds (in_locked_directory), so that a run beside this one keeps its own.
remove_stale_copies() {
    local lock copy
    for lock in "$(roots_cache)"/alone-*.lock; do
        [ -e "$lock" ] || continue
        flock -n "$lock" true || continue
        copy="${lock%.lock}"
        echo "removing $copy, which a run stopped halfway left"
        remove_root "$copy"
        rm -f "$lock"
    done
}

# Makes the directory $(roots_cache)/alone-$1.XXXXXX, runs "$2..." with it as the last argument,
# and removes it, returning what "$2..." returned. The directory's lock is held while it lives:
# remove_stale_copies takes only those whose lock nobody holds, so a run beside this one keeps
# its own.
in_locked_directory() {
    local lock held status=0
    # Checked one by one: a caller that takes the status runs this without errexit.
    lock="$(mktemp "$(roots_cache)/alone-$1.XXXXXX.lock")" || return 1
    shift
    exec {held}>"$lock"
    flock "$held" && mkdir "${lock%.lock}" || return 1
    "$@" "${lock%.lock}" || status=$?
    remove_root "${lock%.lock}"
    rm -f "$lock"
    exec {held}>&-
    return "$status"
}

# Runs the stage $1 in the directory $4, made a copy of the root $2, logging into $3.
run_in_copy() {
    cp -a "$2/." "$4"
    CIRCLE_AREA_CI_THROWAWAY=1 run_in_root "$4" "$1" >"$3" 2>&1
}

# Runs the stage $1 alone in a fresh copy of the root $2, its log into $3/$1.log; makes
# $3/$1.passed where it passes, naming the release $4.
alone_in_fresh_root() {
    local stage="$1" source="$2" logs="$3" name="$4" started="$SECONDS" cpu=0 before status=0
    children_cpu
    before="$cpu"
    # The copy goes once the stage ends: a stage may install what it tests there (autopkgtest).
    in_locked_directory "$stage" run_in_copy "$stage" "$source" "$logs/$stage.log" || status=$?
    [ "$status" -eq 0 ] || return 0
    # The CPU of the copy, the stage and its setup's check.
    children_cpu
    # What the stage could not do on this machine, it said in a line of its own.
    { echo "$stage passed alone on $name in $((SECONDS - started))s, $((cpu - before))s of CPU"; grep 'cannot run here' "$logs/$stage.log" || true; } >"$logs/$stage.passed"
}

# The stages that take longest alone, which start first, so that the last to start are short: an
# order only, never a choice of stages.
ALONE_FIRST=(aarch64 tidy archives mips64el ppc64le riscv64 s390x sanitize source-archive
    debian-package readme)

# The stages of a whole run but this one, "SET STAGE" a line, the longest first: SET stands for
# what setup gives the stage on a bare machine (setup_needs, as this machine's release names it;
# the other's names differ alike for every stage), the same for stages that need the same.
alone_sets() {
    local stage stages
    stages="$(list_stages | cut -d: -f1 | grep -vxF alone)"
    while IFS= read -r stage; do
        printf '%s %s\n' "$(setup_needs "$stage" | sha256sum | cut -c 1-12)" "$stage"
    done < <({ printf '%s\n' "${ALONE_FIRST[@]}" | grep -xF -- "$stages"; printf '%s\n' "$stages"; } | awk '!seen[$0]++')
}

# Makes the directory $3 a copy of the minimal root $2 in which setup has installed what the stage
# $1 needs (bash .ci/run --setup), logging into $4; fails where setup could not.
alone_set_root() {
    cp -a "$2/." "$3"
    run_in_root "$3" --setup "$1" >"$4" 2>&1 || return 1
    # Its clone, and the packages apt fetched, are no part of what setup installed.
    rm -rf "$3"/tmp/circle-area-ci.* "$3"/var/cache/apt/archives/*.deb
}

# Waits until fewer than $1 of this shell's jobs run.
wait_for_slot() {
    while [ "$(jobs -rp | wc -l)" -ge "$1" ]; do wait -n || true; done
}

# The set $1 of $2/sets (alone_sets): makes its root in the directory $5 from the minimal root $3
# of the release $4, saying so in $2/set-$1.made, then runs each of its stages in turn in a copy
# of it, and removes it, so that a set's root lives only while its stages run. Where setup could
# not make it, each stage of the set has that setup's log as its own.
alone_set() {
    local set="$1" logs="$2" pristine="$3" name="$4" root="$5/$1" stage stages made=1 cpu=0 started="$SECONDS"
    stages="$(awk -v set="$set" '$1 == set { print $2 }' "$logs/sets")"
    mkdir "$root"
    alone_set_root "${stages%%$'\n'*}" "$pristine" "$root" "$logs/set-$set.log" || made=
    if [ -n "$made" ]; then
        children_cpu
        echo "setup made the root of $(paste -sd ' ' <<<"$stages") in $((SECONDS - started))s, ${cpu}s of CPU" >"$logs/set-$set.made"
    fi
    while IFS= read -r stage; do
        if [ -n "$made" ]; then
            alone_in_fresh_root "$stage" "$root" "$logs" "$name"
        else
            cp "$logs/set-$set.log" "$logs/$stage.log"
        fi
    done <<<"$stages"
    remove_root "$root"
}

# Runs the sets of $1/sets from the minimal root $2 of the release $3, $4 sets at once, their roots
# in the directory $5: the set of the most stages first, whose stages run one after another, then
# the others in the order of their first stages.
alone_each() {
    local logs="$1" pristine="$2" name="$3" jobs="$4" sets="$5" set
    while read -r set; do
        wait_for_slot "$jobs"
        alone_set "$set" "$logs" "$pristine" "$name" "$sets" &
    done < <(awk '{ n[$1]++; if (!($1 in first)) { first[$1] = NR; order[++sets] = $1 } }
        END { for (i = 1; i <= sets; i++) if (n[order[i]] > n[most]) most = order[i]
              print most; for (i = 1; i <= sets; i++) if (order[i] != most) print order[i] }' "$logs/sets")
    wait
    cat "$logs"/set-*.made 2>/dev/null || true
}

# Every stage of a whole run, each by itself (bash .ci/run STAGE) in a fresh minimal root of the
# other release, a few at once: each passes there, with what its setup installs and nothing else.
# Stages that setup gives the same run in copies of one root in which it installed that once.
stage_alone() {
    local codename name pristine logs jobs stage failed=()
    read -r codename name <<<"$(other_release)"
    command -v debootstrap >/dev/null || fail "no debootstrap to make the minimal $name root"
    pristine="$(roots_cache)/$codename-minimal"
    make_release_root "$codename" "$pristine"
    remove_stale_copies
    logs="$(mktemp -d)"
    scratch+=("$logs")
    # One compiler cache for the suites of every copy, this run's own.
    local ROOT_CCACHE="$logs/ccache"
    mkdir "$ROOT_CCACHE"
    alone_sets >"$logs/sets"
    jobs="${CIRCLE_AREA_ALONE_JOBS:-$(($(nproc) / 4 > 0 ? $(nproc) / 4 : 1))}"
    echo "each of $(wc -l <"$logs/sets") stages alone in a fresh minimal $name root, in $(cut -d' ' -f1 "$logs/sets" | sort -u | wc -l) sets by what setup installs, $jobs sets at once"
    # The sets' roots, in a directory of this run's own.
    in_locked_directory sets alone_each "$logs" "$pristine" "$name" "$jobs"
    while read -r _ stage; do
        if [ -e "$logs/$stage.passed" ]; then cat "$logs/$stage.passed"; else failed+=("$stage"); fi
    done <"$logs/sets"
    for stage in "${failed[@]}"; do
        printf '\n---- %s, alone:\n' "$stage"
        tail -n 40 "$logs/$stage.log" 2>/dev/null || echo "no log: the job of its set ended before it ran"
    done
    [ "${#failed[@]}" -eq 0 ] || fail "these stages failed alone in a fresh minimal $name root: ${failed[*]}"
}
