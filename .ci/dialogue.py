#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The circle-area authors
# SPDX-License-Identifier: MIT
"""What a person at a terminal sees of the program: it runs PROGRAM on a pseudo-terminal, waits
until the program is blocked reading its standard input (x86-64's read(2) on descriptor 0, in
/proc/PID/syscall), types ANSWER and Return, and prints the screen's lines, as a shell session
that ran NAME: "$ NAME", then everything the terminal showed, its CR LF as LF.

usage: dialogue.py PROGRAM NAME ANSWER
"""
import os
import pty
import select
import sys
import time


def drain(fd, until_eof):
    """What the terminal has to show now, or, with until_eof, until the program is gone."""
    shown = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 10 if until_eof else 0.05)
        if not ready:
            if until_eof:
                raise SystemExit("dialogue.py: the program did not end")
            return shown
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # EIO: the program has ended and closed the terminal
            return shown
        if not chunk:
            return shown
        shown += chunk


def main():
    program, name, answer = sys.argv[1:4]
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(program, [name], {})
    deadline = time.monotonic() + 10
    while not open(f"/proc/{pid}/syscall").read().startswith("0 0x0 "):
        if time.monotonic() > deadline:
            raise SystemExit("dialogue.py: the program never read its standard input")
        time.sleep(0.01)
    shown = drain(fd, False)
    os.write(fd, answer.encode() + b"\n")
    shown += drain(fd, True)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        raise SystemExit(f"dialogue.py: the program ended with wait status {status}")
    sys.stdout.write(f"$ {name}\n" + shown.decode().replace("\r\n", "\n"))


if __name__ == "__main__":
    main()
