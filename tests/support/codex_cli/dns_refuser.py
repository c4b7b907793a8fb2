#!/usr/bin/env python3
"""A name server on 127.0.0.1:53 of the private namespace that answers every query at once with "no
such name". The CLI looks up its own services (at start and at exit) and would otherwise wait out its
resolver's timeouts, some five seconds a lookup, for a server the namespace cannot reach; a machine
that is online gets its answer at once too. Prints "ready" once it listens."""
import socket
import sys

NXDOMAIN = 3


def answer(query):
    """The reply to one query: its id and question, the flags of a response, the code NXDOMAIN."""
    if len(query) < 12:
        return None
    end = 12
    while end < len(query) and query[end] != 0:
        end += 1 + query[end]
    end += 5  # the root label, then the type and class
    if end > len(query):
        return None
    flags = 0x8000 | (query[2] & 0x01) << 8 | 0x0080 | NXDOMAIN
    return query[:2] + flags.to_bytes(2, "big") + b"\x00\x01\x00\x00\x00\x00\x00\x00" + query[12:end]


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    print("ready", flush=True)
    while True:
        query, sender = server.recvfrom(4096)
        reply = answer(query)
        if reply is not None:
            server.sendto(reply, sender)


if __name__ == "__main__":
    sys.exit(main())
