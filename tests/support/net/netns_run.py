#!/usr/bin/python3
"""Runs one command in a network namespace of its own, with its peers.

usage: netns_run.py [--timeout S] [--peer PORT=COMMAND]... -- COMMAND [ARG]...

The namespace (unshare -n) has only the loopback interface, brought up first: servers
that bind to every interface are reached from inside it alone, and commands run in
parallel never share a port. Each peer starts on its fixed port and must accept a
connection within 10 s; then COMMAND runs, for at most S seconds (default 300). At the
end, on a time-out or on a signal, every peer is stopped by its PID (SIGTERM, then
SIGKILL after 3 s). A namespace that cannot be made is a failure, not a skip.
Exit status: COMMAND's, or 1 for a failure of the runner itself.
"""
import os
import shlex
import signal
import socket
import subprocess
import sys
import time

INSIDE = "VISTREL_NETNS"
PEER_START_S = 10
STOP_GRACE_S = 3


def fail(text):
    sys.stderr.write("netns_run: %s\n" % text)
    sys.exit(1)


def parse(argv):
    timeout, peers = 300.0, []
    i = 0
    while i < len(argv) and argv[i] != "--":
        if argv[i] == "--timeout" and i + 1 < len(argv):
            timeout = float(argv[i + 1])
            i += 2
        elif argv[i] == "--peer" and i + 1 < len(argv):
            port, _, command = argv[i + 1].partition("=")
            if not port.isdigit() or not command:
                fail("--peer takes PORT=COMMAND, not %r" % argv[i + 1])
            peers.append((int(port), shlex.split(command)))
            i += 2
        else:
            fail("unknown option %r" % argv[i])
    if i >= len(argv) - 1:
        fail("no command after --")
    return timeout, peers, argv[i + 1:]


def wait_for_port(port, process, deadline):
    while time.monotonic() < deadline:
        if process.poll() is not None:
            return False
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.settimeout(0.2)
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return True
        time.sleep(0.05)
    return False


def stop(process):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(STOP_GRACE_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(STOP_GRACE_S)


def run_inside(timeout, peers, command):
    if subprocess.run(["ip", "link", "set", "lo", "up"]).returncode != 0:
        fail("cannot bring up the loopback interface of the namespace")
    started = []
    status = 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        for port, peer in peers:
            process = subprocess.Popen(peer, stdin=subprocess.DEVNULL)
            started.append(process)
            if not wait_for_port(port, process, time.monotonic() + PEER_START_S):
                fail("peer %s did not accept on port %d within %d s" % (peer[0], port, PEER_START_S))
        test = subprocess.Popen(command)
        started.append(test)
        try:
            status = test.wait(timeout)
        except subprocess.TimeoutExpired:
            sys.stderr.write("netns_run: %s still ran after %g s; stopped\n" % (command[0], timeout))
            status = 1
    finally:
        for process in reversed(started):
            stop(process)
    return status


def main(argv):
    timeout, peers, command = parse(argv[1:])
    if os.environ.get(INSIDE) == "1":
        return run_inside(timeout, peers, command)
    env = dict(os.environ, **{INSIDE: "1"})
    try:
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True, text=True, timeout=30)
    except FileNotFoundError:
        fail("unshare is missing (util-linux)")
    if probe.returncode != 0:
        fail("cannot make a network namespace (unshare -n): %s; the network tests run as root"
             % probe.stderr.strip())
    try:
        inner = subprocess.run(["unshare", "-n", sys.executable, os.path.abspath(argv[0])] + argv[1:], env=env,
                               timeout=timeout + 30)
    except subprocess.TimeoutExpired:
        fail("the namespace did not end within %g s" % (timeout + 30))
    if inner.returncode < 0:
        fail("the namespace ended by signal %d" % -inner.returncode)
    return inner.returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
