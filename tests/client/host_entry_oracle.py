#!/usr/bin/python3
"""Reads each argument as the authority of a URL ("host:port" or "[address]:port") with
urllib.parse.urlsplit and prints "ok HOST PORT", or "refused" when it has no host, no
port, port 0, or cannot be read."""
import sys
from urllib.parse import urlsplit

for entry in sys.argv[1:]:
    try:
        parts = urlsplit("//" + entry)
        host, port = parts.hostname, parts.port
        print("ok %s %d" % (host, port) if host and port else "refused")
    except ValueError:
        print("refused")
