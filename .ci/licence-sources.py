# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
"""Each object that a release's static programs link has, in their notices, the licence that its
source's header gives, in the sources the release carries.

    python3 .ci/licence-sources.py LGPL-SOURCES.tar TREE...

Each TREE's circle-area-objects.txt (cmake/Linked.cmake) names every object credited, its
package and the licence the notices give it; circle-area-packages.txt names each package's
Debian source and version. The Debian source of that upstream version in the tar (its orig
tarball, with any tarballs of that version inside it, and the files the carried Debian revision's
patches add) is searched for the object's source: the file of the object's name, or of the name
the library's build gives it, outside the directories of other processors and systems (those
that the tree's circle-area-linked.cmake does not name in SOURCE_DIRS, from its architecture's
file, cmake/arch/NAME.cmake), glibc's sysdeps before its other
directories. Its header's notices, or those of the code files it includes where it has none, are
the object's licence. An object whose source has no notice at all takes its library's licence; one
whose source is not found, is not one file, or has a notice not known here, fails, as does a
licence that differs from the notices', and a run that compares nothing.
"""
import collections
import os
import re
import sys
import subprocess
import tempfile

# The notices known, by a phrase of each, in a header whose comment marks and line breaks are
# gone; a file may hold several.
NOTICES = [
    (r"GNU Lesser General Public License,? (as published by the Free Software Foundation; )?"
     r"(either )?version 2\.1", "LGPL-2.1-or-later"),
    (r"GNU Library General Public License,? (as published by the Free Software Foundation; )?"
     r"(either )?version 2", "LGPL-2.0-or-later"),
    (r"GNU General Public License,? (as published by the Free Software Foundation; )?"
     r"(either )?version 3", "GPL-3.0-or-later"),
    (r"GNU General Public License,? (as published by the Free Software Foundation; )?"
     r"(either )?version 2", "GPL-2.0-or-later"),
    (r"Redistribution and use in source and binary forms", "BSD"),
    (r"Developed at SunPro", "LicenseRef-SunPro"),
]
# The exceptions a GPL notice grants, by a phrase of each.
EXCEPTIONS = {
    "GPL-3.0-or-later": (r"GCC Runtime Library Exception", "GCC-exception-3.1"),
    "GPL-2.0-or-later": (r"In addition to the permissions in the GNU General Public License, the "
                         r"Free Software Foundation gives you unlimited permission to link",
                         "GCC-exception-2.0"),
}
# Words that only a notice holds: a header with them and no notice above is one not known here.
NOTICE_WORDS = r"(?i)\b(licen[cs]e[ds]?|permission|redistribut\w*)\b"
CODE = (".c", ".cc", ".S", ".s", ".y")
# Where a package's libraries' sources are, each library's own first, and the directories whose
# subdirectories are each for one processor or system, but for those every build uses.
LIBRARY_DIRS = {"libstdc++.a": ("libstdc++-v3/", "libiberty/"), "libgcc.a": ("libgcc/",),
                "libgcc_eh.a": ("libgcc/",), "crtbegin": ("libgcc/",), "crtend": ("libgcc/",)}
PACKAGE_DIRS = {"gcc": ("libgcc/", "libstdc++-v3/", "libiberty/"), "glibc": ("",)}
PORT_ROOTS = ("sysdeps", "sysdeps/unix", "sysdeps/unix/sysv/linux", "libgcc/config",
              "libstdc++-v3/config/cpu", "libstdc++-v3/config/os", "libstdc++-v3/config/locale")
EVERY_BUILD = {"generic", "gnu", "gnu-linux", "ieee754", "nptl", "posix", "pthread", "unix",
               "sysv", "inet", "wordsize-64", "linux"}
# Every architecture here is 64-bit: a directory named for 32 bits (powerpc32, x32) is another's.
THIRTY_TWO = re.compile(r"(^|[^0-9])32$")
# The names a library's build gives an object other than its source's, tried in turn.
RENAMES = [
    (r"^lt[0-9]+-", ""),              # libtool's second object of one name
    (r"-(sw|hw)$", ""),               # ppc64le's software and hardware binary128
    (r"kf", "tf"),                    # ppc64le's binary128 copies of soft-fp's sources
    (r"_cow$", ""),                   # libstdc++'s copy-on-write string copies
    (r"^c\+\+locale$", "c_locale"),   # libstdc++'s configured sources
    (r"^basic_file$", "basic_file_stdio"),
    (r"^crt(begin|end)[ST]?$", "crtstuff"),
    (r"^r?crt1$", "start"),
]


def normalised(text):
    """The text of a header without its comment marks and line breaks."""
    text = re.sub(r"(?m)^\s*(/\*+|\*+/|\*|//|#|;+|!|@c|dnl)", " ", text)
    return re.sub(r"\s+", " ", text.replace("/*", " ").replace("*/", " "))


def notices(head):
    """The licences of the notices in `head`, or ["?"] where it holds one not known here."""
    text = normalised(head)
    found = []
    for phrase, licence in NOTICES:
        if not re.search(phrase, text):
            continue
        if licence == "BSD":
            licence = ("BSD-4-Clause" if "advertising materials" in text else
                       "BSD-3-Clause" if "Neither the name" in text else "BSD-2-Clause")
        exception = EXCEPTIONS.get(licence)
        if exception and re.search(exception[0], text):
            licence += " WITH " + exception[1]
        found.append(licence)
    if not found and re.search(NOTICE_WORDS, text):
        return ["?"]
    return found


class Source:
    """One upstream source tree: the head of each of its files, by path and by name."""

    def __init__(self, dirs):
        self.dirs = dirs
        self.heads = {}
        self.by_name = collections.defaultdict(list)
        self.by_macro = collections.defaultdict(list)
        self.system_calls = set()
        self.port_names = None
        self.notices = {}

    def copy(self):
        """Another of the same files, to which more can be added."""
        other = Source(self.dirs)
        other.heads = dict(self.heads)
        for mine, its in ((self.by_name, other.by_name), (self.by_macro, other.by_macro)):
            its.update({key: list(paths) for key, paths in mine.items()})
        other.system_calls = set(self.system_calls)
        return other

    def add(self, path, text):
        if not path.startswith(self.dirs) or "/testsuite/" in path:
            return
        self.heads[path] = text[:8000]
        self.by_name[os.path.basename(path)].append(path)
        # libgcc builds many objects from one file, each under its macro: L_muldi3, L_cas.
        for macro in re.findall(r"(?m)^\s*#\s*(?:if|ifdef|elif)\b.*?\bL_(\w+)", text):
            self.by_macro[macro].append(path)
        if os.path.basename(path) == "syscalls.list":
            self.system_calls |= {(os.path.dirname(path), line.split()[0])
                                  for line in text.splitlines() if line[:1].isalpha()}


def unpacked(tarball, into, patterns=()):
    """Unpacks the file `tarball` (any compression) into `into`, only what `patterns` match where
    any is given; the caller's TAR_OPTIONS left out."""
    environment = {name: value for name, value in os.environ.items() if name != "TAR_OPTIONS"}
    wildcards = ["--wildcards", *patterns] if patterns else []
    done = subprocess.run(["tar", "-xf", tarball, "-C", into, "--no-same-owner", *wildcards],
                          env=environment, stderr=subprocess.PIPE, text=True, check=False)
    # A pattern that matches nothing in it is no failure.
    errors = [line for line in done.stderr.splitlines()
              if not re.search(r"Not found in archive|due to previous errors", line)]
    if done.returncode != 0 and errors:
        sys.exit(f"tar -xf {tarball} failed: {done.stderr.strip()}")


def load_tree(source, tarball, version, work):
    """Adds the tarball's files to `source`, their paths below its top directory; a tarball of
    `version` inside it (GCC's within Debian's orig) is read in its turn, and only the files of
    the package's libraries are read."""
    into = tempfile.mkdtemp(dir=work)
    unpacked(tarball, into, [f"*/{directory}*{end}" for directory in source.dirs
                             for end in (*CODE, ".h", "syscalls.list")] + [f"*{version}*.tar*"])
    for top, directories, files in os.walk(into):
        directories[:] = [each for each in directories if each != "testsuite"]
        for name in files:
            path = os.path.join(top, name)
            if re.search(r"\.tar(\.[a-z0-9]+)?$", name):
                if version in name:
                    load_tree(source, path, version, work)
                continue
            if not (name.endswith((*CODE, ".h")) or name == "syscalls.list"):
                continue
            with open(path, encoding="latin-1") as file:
                source.add(os.path.relpath(path, into).split("/", 1)[-1], file.read())


def load_patches(source, tarball, work):
    """Adds to `source` the files that the patches of the Debian tarball create."""
    into = tempfile.mkdtemp(dir=work)
    unpacked(tarball, into, ["*debian/patches/*"])
    for top, _, files in os.walk(into):
        for name in files:
            with open(os.path.join(top, name), encoding="latin-1") as file:
                text = file.read()
            for path, hunk in re.findall(r"(?m)^--- /dev/null\n\+\+\+ [^/\n]+/(\S+)\n@@[^\n]*\n"
                                         r"((?:\+[^\n]*\n)*)", text):
                source.add(path, re.sub(r"(?m)^\+", "", hunk))


def ports(source):
    """The directories of `source` that are each for one processor or system."""
    if source.port_names is not None:
        return source.port_names
    found = set()
    for root in PORT_ROOTS:
        found |= {path[len(root) + 1:].split("/", 1)[0] for path in source.heads
                  if path.startswith(root + "/") and path.count("/") > root.count("/") + 1}
    source.port_names = found - EVERY_BUILD
    return source.port_names


def kept(source, paths, names):
    """`paths` but those of another processor or system; glibc's sysdeps before the rest."""
    foreign = ports(source) - set(names)
    paths = [path for path in paths
             if not any(part in foreign or THIRTY_TWO.search(part)
                        for part in path.split("/")[:-1])]
    if any(path.startswith("sysdeps/") for path in paths):
        paths = [path for path in paths if path.startswith("sysdeps/")]
    return paths


def named(source, stem, exts):
    return [path for ext in exts for path in source.by_name.get(stem + ext, [])]


def candidates(source, library, stem, names):
    """The files of `source` that may be the source of `library`'s object `stem`."""
    stems = [stem]
    for pattern, name in RENAMES:
        stems.append(re.sub(pattern, name, stems[-1]))
    for each in dict.fromkeys(stems):
        for found in (named(source, each, CODE), source.by_macro.get(each.lstrip("_"), []),
                      source.by_macro.get(re.sub(r"(_[0-9]+)+$", "", each), [])):
            found = own_first(kept(source, found, names), library)
            if found:
                return found
    # glibc makes a system call's object from its line in a syscalls.list; libstdc++ compiles
    # some configured headers.
    if any(call == stem for _, call in source.system_calls):
        return kept(source, named(source, "syscall-template", (".S",)), names)
    return own_first(kept(source, named(source, stem, (".h",)), names), library)


def own_first(paths, library):
    """Those of `paths` in the first directory of `library`'s own that holds any; or all."""
    for directory in LIBRARY_DIRS.get(re.sub(r"[ST]?\.o$", "", library), ()):
        own = [path for path in paths if path.startswith(directory)]
        if own:
            return own
    return paths


def licences_of(source, path, depth=0):
    """The licences of `path`'s notices, or of the code files it includes where it has none."""
    if path not in source.notices:
        source.notices[path] = notices(source.heads[path])
    found = list(source.notices[path])
    if found or depth > 4:
        return found
    for include in re.findall(r'(?m)^\s*#\s*include\s*["<]([^">]+\.(?:c|S))[">]',
                              source.heads[path]):
        local = os.path.normpath(os.path.join(os.path.dirname(path), include))
        if local not in source.heads:
            matches = [each for each in source.by_name.get(os.path.basename(include), [])
                       if each.endswith(include.lstrip("./"))]
            local = matches[0] if len(matches) == 1 else None
        # One the build makes (errlist-data-aux.S) is made from the package's own files.
        if local:
            found += licences_of(source, local, depth + 1)
    return found


def upstream_source(carried, cache, key, debian, version):
    """The source of `debian` at `version`'s upstream version among the files of the release's
    tar, unpacked in `carried`, with what that Debian revision's patches add where it is
    carried; None where no orig tarball of it is."""
    plain = re.sub(r"^[0-9]+:", "", version)
    upstream = re.sub(r"-[^-]*$", "", plain)
    files = os.listdir(carried)
    orig = [name for name in files
            if re.fullmatch(re.escape(f"{debian}_{upstream}.orig.tar") + r"\.\w+", name)]
    patches = [name for name in files
               if re.fullmatch(re.escape(f"{debian}_{plain}.debian.tar") + r"\.\w+", name)]
    # The upstream tree is read once; a revision whose patches are here reads them onto a copy.
    if (debian, upstream) not in cache:
        source = None
        if orig:
            source = Source(PACKAGE_DIRS.get(key, ("",)))
            load_tree(source, os.path.join(carried, orig[0]), upstream, carried)
        cache[(debian, upstream)] = source
    if patches and cache[(debian, upstream)] and (debian, plain) not in cache:
        source = cache[(debian, upstream)].copy()
        load_patches(source, os.path.join(carried, patches[0]), carried)
        cache[(debian, plain)] = source
    return cache.get((debian, plain), cache[(debian, upstream)])


def arch_source_dirs(tree):
    """The directories of the code of the architecture of `tree`'s program in the libraries'
    sources, as the tree's build took them from the architecture's file."""
    with open(f"{tree}/circle-area-linked.cmake", encoding="utf-8") as file:
        found = re.search(r"(?m)^set\(SOURCE_DIRS \[==\[(.+)\]==\]\)$", file.read())
    if not found:
        sys.exit(f"{tree}/circle-area-linked.cmake names no SOURCE_DIRS: its architecture's file "
                 "has no CIRCLE_AREA_ARCH_SOURCE_DIRS")
    return found.group(1).split(";")


def object_problem(source, library, member, claim, own, names):
    """What is wrong with the licence `claim` of `library`'s object `member`, or None."""
    stem = re.sub(r"\.o$", "", member or library)
    paths = candidates(source, library, stem, names)
    if not paths:
        return "no source of that name here"
    found = {path: " AND ".join(sorted(set(licences_of(source, path)))) for path in paths}
    licences = set(found.values()) - {""}
    if any("?" in licence for licence in licences):
        return f"a notice not known here in {found}"
    if len(licences) > 1:
        return f"its sources here differ: {found}"
    actual = licences.pop() if licences else own
    if set(actual.split(" AND ")) != set(claim.split(" AND ")):
        return f"its source {sorted(paths)} is under {actual}"
    return None


def read_lines(path):
    with open(path, encoding="utf-8") as file:
        return [line.split("|") for line in file.read().splitlines() if line]


def check_tree(carried, cache, tree):
    """The problems of the tree's objects, and how many were compared and could not be."""
    names = arch_source_dirs(tree)
    # Each package: its name and version in the notices, and its source here, or None.
    packages = {fields[0]: (f"{fields[4] or fields[0]} {fields[5]}",
                            upstream_source(carried, cache, fields[0], fields[4], fields[5])
                            if fields[4] else None)
                for fields in read_lines(f"{tree}/circle-area-packages.txt")}
    problems, compared, unchecked = [], 0, collections.Counter()
    for key, credited, claim, own in read_lines(f"{tree}/circle-area-objects.txt"):
        package, source = packages[key]
        if source is None:
            unchecked[package] += 1
            continue
        library, member = re.fullmatch(r"([^(]+)(?:\((.*)\))?", credited).groups()
        problem = object_problem(source, library, member, claim, own, names)
        compared += 1
        if problem:
            problems.append(f"{tree}: {credited}, credited {claim}: {problem}")
    return problems, compared, unchecked


def main(arguments):
    if len(arguments) < 2:
        sys.exit("usage: licence-sources.py LGPL-SOURCES.tar TREE...")
    problems, cache, total = [], {}, 0
    with tempfile.TemporaryDirectory() as carried:
        unpacked(arguments[0], carried)
        for tree in arguments[1:]:
            found, compared, unchecked = check_tree(carried, cache, tree)
            problems += found
            total += compared
            missing = ", ".join(f"{count} of {name}" for name, count in sorted(unchecked.items()))
            print(f"{tree}: {compared} objects compared with their sources' headers"
                  + (f"; not carried, so not compared: {missing}" if missing else ""))
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(f"{len(problems)} objects are not credited with their sources' licences")
    if total == 0:
        sys.exit("no object compared: the release carries none of the linked objects' sources")


if __name__ == "__main__":
    main(sys.argv[1:])
