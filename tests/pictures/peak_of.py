#!/usr/bin/python3
"""Runs a program and reports its peak resident size:

  peak_of.py PROGRAM ARG...

A child forked straight from a large test process is charged that process's pages
until it execs; forked from this small one, the program's peak is its own. The
program's standard error passes through, followed by one line "peak N" (kilobytes).
The exit status is the program's; SIGALRM ends both."""
import os
import resource
import signal
import subprocess
import sys


def main():
    child = subprocess.Popen(sys.argv[1:])

    def stop(signum, frame):
        child.kill()
        child.wait()
        os._exit(128 + signum)

    signal.signal(signal.SIGALRM, stop)
    code = child.wait()
    sys.stderr.write("peak %d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
