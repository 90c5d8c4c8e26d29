#!/usr/bin/env python3
"""Runs a command and prints its CPU time (user + system, the process and everything it waited for) and
its wall time, in seconds with microsecond resolution, as "cpu wall" into FILE. GNU time prints hundredths, one step
of which is several percent of a short render; the kernel's own account, read through wait4, is finer.
Exits with the command's status; its output goes where the caller sends it.

    bench/cputime.py -o FILE COMMAND [ARGS...]
"""
import os
import sys
import time


def main(argv):
    if len(argv) < 3 or argv[0] != "-o":
        print(__doc__.strip(), file=sys.stderr)
        return 2
    report, argv = argv[1], argv[2:]
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    with open(report, "w") as out:
        out.write(f"{usage.ru_utime + usage.ru_stime:.6f} {wall:.6f}\n")
    return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
