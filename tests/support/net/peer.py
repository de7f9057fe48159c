#!/usr/bin/python3
"""A scripted TCP peer for the network tests (stdlib only).

usage: peer.py --port N [--host H] --ready FILE [--record FILE] [--send HEX] [--delay MS]
               [--mode silent|echo|send-close|send-stay|close|slow|record]

Listens on H (default 127.0.0.1; "::1" for IPv6), writes FILE --ready once it listens,
takes one connection and then:
  silent      reads nothing, sends nothing, keeps the connection open
  echo        sends back every byte it receives
  send-close  sends the --send bytes (after --delay ms), then closes
  send-stay   sends the --send bytes (after --delay ms), then stays silent
  close       closes at once
  slow        reads one byte each 10 ms
  record      reads until the other side closes
With --record every byte read is appended to FILE as it arrives. It ends when the
connection ends, or when it is stopped.
"""
import argparse
import os
import socket
import sys
import time


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--ready", required=True)
    parser.add_argument("--record")
    parser.add_argument("--send", default="")
    parser.add_argument("--delay", type=int, default=0)
    parser.add_argument("--mode", default="record",
                        choices=["silent", "echo", "send-close", "send-stay", "close", "slow", "record"])
    args = parser.parse_args(argv[1:])

    family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
    server = socket.socket(family, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.host, args.port))
    server.listen(1)
    with open(args.ready + ".part", "w") as f:
        f.write(str(os.getpid()))
    os.replace(args.ready + ".part", args.ready)
    connection, _ = server.accept()
    record = open(args.record, "ab", buffering=0) if args.record else None

    def read(size):
        data = connection.recv(size)
        if data and record:
            record.write(data)
        return data

    if args.mode == "close":
        connection.close()
        return 0
    if args.mode in ("send-close", "send-stay"):
        time.sleep(args.delay / 1000.0)
        connection.sendall(bytes.fromhex(args.send))
        if args.mode == "send-close":
            connection.close()
            return 0
    if args.mode in ("silent", "send-stay"):
        while True:
            time.sleep(1)
    while True:
        if args.mode == "slow":
            time.sleep(0.01)
        data = read(1 if args.mode == "slow" else 65536)
        if not data:
            return 0
        if args.mode == "echo":
            connection.sendall(data)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
