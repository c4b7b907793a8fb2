#!/usr/bin/env python3
"""A loopback HTTP server that accepts one connection and never answers: a call to it stays in flight
until the caller gives up.   silent_server.py PREFIX
Writes PREFIX.port once it listens, PREFIX.accepted once a connection came in, and PREFIX.dropped
once the caller closed it."""
import os
import socket
import sys

prefix = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
with open(prefix + ".port.tmp", "w") as port:
    port.write(str(server.getsockname()[1]))
os.rename(prefix + ".port.tmp", prefix + ".port")
connection, _ = server.accept()
open(prefix + ".accepted", "w").close()
while connection.recv(65536):
    pass
open(prefix + ".dropped", "w").close()
