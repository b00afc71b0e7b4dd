#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
"""The verdict of a suite from CTest's JUnit file: fails unless it ran at least one test, none
failed, and it skipped exactly the tests named as expected (one a line in the file given), and
says so in a few lines. An unexpected skip is named with its reason; an expected skip that
passed, or that names no test, is named too.

With --outcomes, it checks instead that each test named ended as stated, for a run meant to
fail (a planted fault): NAME=failed or NAME=passed.

usage: junit-verdict.py JUNIT EXPECTED-SKIPS
       junit-verdict.py --outcomes JUNIT NAME=OUTCOME...
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def reason(case):
    """Why a test skipped: a hardening test says "Skipped: REASON"; a GoogleTest test writes
    its reason on the line after the one that ends with "Skipped"."""
    output = case.findtext("system-out") or ""
    found = re.search(r"^Skipped: (.*)$", output, re.M)
    if found:
        return found.group(1)
    found = re.search(r"Skipped\n(.+)", output)
    return found.group(1) if found else "(no reason given)"


def outcome(case):
    if case.find("failure") is not None or case.get("status") == "fail":
        return "failed"
    if case.find("skipped") is not None or case.get("status") == "notrun":
        return "skipped"
    return "passed"


def outcomes(junit, wanted):
    cases = {c.get("name"): c for c in ElementTree.parse(junit).getroot().findall(".//testcase")}
    problems = []
    for name, want in (item.split("=", 1) for item in wanted):
        got = outcome(cases[name]) if name in cases else "missing"
        if got != want:
            problems.append(f"{name} {got}, not {want}")
    for line in problems:
        print(f"ci: {line}", file=sys.stderr)
    if not problems:
        print(f"as they must: {' '.join(wanted)}")
    return 1 if problems or not wanted else 0


def main():
    if sys.argv[1] == "--outcomes":
        return outcomes(sys.argv[2], sys.argv[3:])
    junit, expected_file = sys.argv[1], sys.argv[2]
    expected = {line for line in open(expected_file).read().split("\n") if line}
    cases = ElementTree.parse(junit).getroot().findall(".//testcase")
    failed = [c for c in cases if c.find("failure") is not None or c.get("status") == "fail"]
    skipped = [c for c in cases if c.find("skipped") is not None or c.get("status") == "notrun"]
    problems = []
    if not cases:
        problems.append(f"{junit}: no test ran")
    problems += [f"failed: {c.get('name')}" for c in failed]
    problems += [f"unexpected skip: {c.get('name')}: {reason(c)}" for c in skipped
                 if c.get("name") not in expected]
    # Exactly: an expected skip that did not happen, or that names no test, fails too.
    outcomes_by_name = {c.get("name"): outcome(c) for c in cases}
    problems += [f"expected to skip, but {outcomes_by_name[name]}: {name}" for name in sorted(expected)
                 if name in outcomes_by_name and outcomes_by_name[name] != "skipped"]
    problems += [f"expected to skip, but no such test: {name}" for name in sorted(expected)
                 if name not in outcomes_by_name]
    for line in problems:
        print(f"ci: {line}", file=sys.stderr)
    names = sorted(c.get("name") for c in skipped)
    print(f"{len(cases)} tests, {len(cases) - len(failed) - len(skipped)} passed, "
          f"{len(skipped)} skipped: {' '.join(names) or 'none'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
