#!/usr/bin/env python3
"""The command the stand-in's tests run in its pseudo-terminal.

Raw mode, so every input byte arrives as sent and nothing is echoed. Prints one line per event:
  ready size:ROWSxCOLS   at start
  got:<bytes repr>       for each read of input
  size:ROWSxCOLS         after each SIGWINCH
  count=N sha=HEX        in count mode, when the terminating "." arrived
Input "!count" switches to count mode (bytes up to a "." are counted and hashed);
input "exit:N" exits with N. With a file argument, every line is appended to it as well,
so that a test can see what was written to the terminal without reading the terminal.
"""
import hashlib, os, select, shutil, signal, sys, tty

mark = open(sys.argv[1], "a") if len(sys.argv) > 1 else None
resized = []


def say(line):
    os.write(1, (line + "\r\n").encode())
    if mark:
        mark.write(line + "\n")
        mark.flush()


def size():
    columns, rows = os.get_terminal_size(0)
    return "%dx%d" % (rows, columns)


tty.setraw(0)
signal.signal(signal.SIGWINCH, lambda *_: resized.append(True))
say("ready size:" + size())
counting, count, digest = False, 0, None
while True:
    try:
        ready, _, _ = select.select([0], [], [], 0.2)
    except InterruptedError:
        ready = []
    while resized:
        resized.pop()
        say("size:" + size())
    if not ready:
        continue
    data = os.read(0, 65536)
    if not data:
        break
    if counting:
        end = data.find(b".")
        digest.update(data if end < 0 else data[:end])
        count += len(data) if end < 0 else end
        if end >= 0:
            say("count=%d sha=%s" % (count, digest.hexdigest()))
            counting = False
        continue
    if data.startswith(b"exit:"):
        sys.exit(int(data[5:].strip()))
    if data == b"!count":
        counting, count, digest = True, 0, hashlib.sha256()
        say("counting")
        continue
    say("got:" + repr(data))
