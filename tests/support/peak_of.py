#!/usr/bin/python3
"""Runs a program and reports how it ended and its peak resident size:

  peak_of.py FD PROGRAM ARG...

A child forked straight from a large test process is charged that process's pages
(the kernel keeps the high-water mark of the memory it leaves at exec); forked from
this small one, the program's peak is its own, or this process's few pages where it
is smaller. After the program ends one line "STATUS PEAK" goes to the descriptor FD:
its exit status (minus the signal that ended it) and its peak in kilobytes. Nothing is
written there when it could not start; SIGALRM ends both."""
import os
import resource
import signal
import subprocess
import sys


def main():
    report = os.fdopen(int(sys.argv[1]), "w")
    try:
        child = subprocess.Popen(sys.argv[2:])
    except OSError as error:
        sys.stderr.write("%s: %s\n" % (sys.argv[2], error.strerror))
        sys.exit(127)

    # no Popen call here: the interrupted wait holds its lock
    def stop(signum, frame):
        os.kill(child.pid, signal.SIGKILL)
        os.waitpid(child.pid, 0)
        os._exit(128 + signum)

    signal.signal(signal.SIGALRM, stop)
    code = child.wait()
    report.write("%d %d\n" % (code, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
    report.close()
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
