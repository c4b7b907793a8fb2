#!/usr/bin/env python3
"""A stand-in terminal emulator for tests: runs a program on a pseudo-terminal, answers the queries a
full-screen program makes of its terminal (cursor position, device attributes, colours), appends what
the program draws to SCREEN_LOG, and passes on the signals that end it. With PTY_TERMINAL_INPUT=PATH
set, PATH is made a FIFO whose bytes are typed into the terminal as a user's keys.

Usage: pty_terminal.py SCREEN_LOG -- PROGRAM [ARGS...]
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios

ROWS, COLUMNS = 40, 120
REPLIES = [
    (b"\x1b[6n", b"\x1b[1;1R"),
    (b"\x1b[c", b"\x1b[?62;22c"),
    (b"\x1b[0c", b"\x1b[?62;22c"),
    (b"\x1b]10;?\x1b\\", b"\x1b]10;rgb:0000/0000/0000\x1b\\"),
    (b"\x1b]11;?\x1b\\", b"\x1b]11;rgb:ffff/ffff/ffff\x1b\\"),
    (b"\x1b]10;?\x07", b"\x1b]10;rgb:0000/0000/0000\x07"),
    (b"\x1b]11;?\x07", b"\x1b]11;rgb:ffff/ffff/ffff\x07"),
]


def main():
    screen_path = sys.argv[1]
    program = sys.argv[3:] if sys.argv[2] == "--" else sys.argv[2:]

    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        os.execvp(program[0], program)

    def forward(signum, _frame):
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            pass

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, forward)

    keys = None
    input_path = os.environ.get("PTY_TERMINAL_INPUT")
    if input_path:
        if not os.path.exists(input_path):
            os.mkfifo(input_path)
        keys = os.open(input_path, os.O_RDWR | os.O_NONBLOCK)  # read-write: never sees end of file

    tail = b""
    with open(screen_path, "ab") as screen:
        while True:
            try:
                ready, _, _ = select.select([fd] + ([keys] if keys is not None else []), [], [])
                if keys in ready:
                    os.write(fd, os.read(keys, 4096))
                if fd not in ready:
                    continue
                data = os.read(fd, 65536)
            except InterruptedError:
                continue
            except OSError:
                break  # the program has ended and the terminal is gone
            if not data:
                break
            screen.write(data)
            screen.flush()
            tail += data
            while True:
                found = [(tail.find(query), query, reply) for query, reply in REPLIES if query in tail]
                if not found:
                    break
                at, query, reply = min(found)
                os.write(fd, reply)
                tail = tail[at + len(query):]
            tail = tail[-16:]
    _, status = os.waitpid(pid, 0)
    sys.exit(os.waitstatus_to_exitcode(status) if status else 0)


if __name__ == "__main__":
    main()
