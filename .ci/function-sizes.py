# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
"""Names every function of the files given that is longer than MOST lines between its opening
and its closing line: shell (NAME() { ... }), CMake (function/macro ... endfunction/endmacro)
and C++ (a body that opens and closes at the first column). A function may be longer where the
comment just above it says why, in a line that starts "Longer than 40 lines:". Prints each one
as FILE:LINE: NAME, N lines, and exits 1 where there is any; exits 2 where the files of a
language given hold no function at all, since then this check looked at nothing there."""
import re
import sys

MOST = 40
EXCUSE = re.compile(r"^\s*(#|//)\s*Longer than 40 lines:")


def shell_functions(lines):
    for number, line in enumerate(lines):
        match = re.match(r"^([A-Za-z_][A-Za-z0-9_]*)\(\) \{$", line)
        if match:
            yield number, match.group(1), closing(lines, number, lambda text: text == "}")


def cmake_functions(lines):
    for number, line in enumerate(lines):
        match = re.match(r"^(function|macro)\(([A-Za-z_0-9]+)", line)
        if match:
            end = re.compile(r"^end" + match.group(1) + r"\(")
            yield number, match.group(2), closing(lines, number, end.match)


def cpp_functions(lines):
    for number, line in enumerate(lines):
        if line == "{" and number > 0:
            name = re.search(r"([A-Za-z_][A-Za-z0-9_:~]*)\s*\(", lines[number - 1])
            yield number - 1, name.group(1) if name else lines[number - 1], closing(
                lines, number, lambda text: text in ("}", "};"))


def closing(lines, start, is_end):
    for number in range(start + 1, len(lines)):
        if is_end(lines[number]):
            return number
    sys.exit(f"no end of the function at line {start + 1}")


def excused(lines, start):
    """Whether the comment block just above line `start` says why the function is long."""
    number = start - 1
    while number >= 0 and re.match(r"^\s*(#|//)", lines[number]):
        if EXCUSE.match(lines[number]):
            return True
        number -= 1
    return False


def language_of(path):
    if path.endswith((".cmake", "CMakeLists.txt")):
        return "CMake"
    if path.endswith((".cpp", ".hpp")):
        return "C++"
    return "shell"


READERS = {"CMake": cmake_functions, "C++": cpp_functions, "shell": shell_functions}


def main(paths):
    long_ones = []
    counted = {}
    for path in paths:
        with open(path, encoding="utf-8") as file:
            lines = file.read().split("\n")
        language = language_of(path)
        found = list(READERS[language](lines))
        counted[language] = counted.get(language, 0) + len(found)
        for start, name, end in found:
            length = end - start - 1
            if length > MOST and not excused(lines, start):
                long_ones.append(f"{path}:{start + 1}: {name}, {length} lines")
    for line in long_ones:
        print(line)
    empty = [language for language, count in counted.items() if count == 0]
    if not paths:
        print("no files given")
        return 2
    if empty:
        print("no function found in the " + " or ".join(empty) + " files given")
        return 2
    return 1 if long_ones else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
