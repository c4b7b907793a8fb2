#!/usr/bin/env python3
"""A loopback stand-in of the Responses API: every POST .../responses is answered with one assistant
message as server-sent events, and its JSON body is appended as one line to the log file, with the
path (with its query), the Host it was sent to, its Authorization header (null when absent) and the
headers named X-Test-* a provider table set. It listens on every
loopback address of the private namespace, so 127.0.0.2 stands for a second host. A GET (a model list)
is answered 404 and logged too, with "method": "GET" and no body.

With CODEX_STUB_OPENAI_TLS=DIR set, it also answers https on port 443 with DIR/host.pem and DIR/host.key
(openai_certificates.sh), standing in for OpenAI's hosts, which run_offline.sh then points at 127.0.0.3.

A GET asking to upgrade .../responses to a WebSocket (how Codex reaches OpenAI's own provider first) is
accepted: each response.create message sent over it is logged as a POST would be, with the upgrade's Host
and Authorization and "transport": "websocket", and answered with the same events, one text frame each.
Answered 404 instead, Codex retries with back-off for seconds before it falls back to plain https.

With CODEX_STUB_HOLD=PATH set, each answer is held back: the stand-in creates PATH.waiting and answers
only once PATH exists, so a test can act while a Codex turn is running."""
import base64
import hashlib
import http.server
import json
import os
import ssl
import struct
import sys
import threading
import time
import uuid

LOG = sys.argv[2]
REPLY = "stub reply"
# The tests' multiplier of every wait (HARBORLITE_TEST_PATIENCE), which reaches the stand-in through Codex's
# environment.
PATIENCE = int(os.environ.get("HARBORLITE_TEST_PATIENCE") or "1")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.headers.get("Upgrade", "").lower() == "websocket" and self.path.split("?")[0].endswith("/responses"):
            log_request({"method": "GET", "path": self.path, "host": self.headers.get("Host"),
                         "authorization": self.headers.get("Authorization"), "transport": "websocket"})
            self.serve_websocket()
            self.close_connection = True
            return
        log_request({"method": "GET", "path": self.path, "host": self.headers.get("Host"),
                     "authorization": self.headers.get("Authorization")})
        if self.path.split("?")[0] == "/backend-api/wham/accounts/check":
            # Codex asks which backend serves the login's workspace before a turn on OpenAI's own provider.
            payload = json.dumps({"accounts": [{"id": "acct-1", "workspace_backend_origin": "https://chatgpt.com",
                                                "account_routing_override": "NO_CONSTRAINT"}]}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            return
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        try:
            parsed = json.loads(body)
        except ValueError:
            parsed = {"unparsed": body.decode("utf-8", "replace")}
        log_request({"path": self.path, "host": self.headers.get("Host"),
                     "authorization": self.headers.get("Authorization"), "headers": test_headers(self.headers),
                     "body": parsed})
        if not self.path.split("?")[0].endswith("/responses"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        payload = "".join(f"event: {name}\ndata: {json.dumps(data)}\n\n" for name, data in turn_events()).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def serve_websocket(self):
        digest = hashlib.sha1((self.headers["Sec-WebSocket-Key"] + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode())
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", base64.b64encode(digest.digest()).decode())
        self.end_headers()
        self.wfile.flush()
        while True:
            message = self.read_message()
            if message is None:
                return
            try:
                parsed = json.loads(message)
            except ValueError:
                parsed = {"unparsed": message.decode("utf-8", "replace")}
            log_request({"path": self.path, "host": self.headers.get("Host"),
                         "authorization": self.headers.get("Authorization"), "transport": "websocket",
                         "body": parsed})
            if parsed.get("type") != "response.create":
                continue
            for _, data in turn_events():
                self.send_frame(0x1, json.dumps(data).encode())

    # One whole message of the client's (frames joined, control frames answered), or None once it closes.
    def read_message(self):
        message = b""
        while True:
            head = self.rfile.read(2)
            if len(head) < 2:
                return None
            opcode, length = head[0] & 0x0F, head[1] & 0x7F
            if length == 126:
                length = struct.unpack(">H", self.rfile.read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self.rfile.read(8))[0]
            mask = self.rfile.read(4) if head[1] & 0x80 else b"\0\0\0\0"
            data = bytes(b ^ mask[i % 4] for i, b in enumerate(self.rfile.read(length)))
            if opcode == 0x8:
                self.send_frame(0x8, data[:2])
                return None
            if opcode == 0x9:
                self.send_frame(0xA, data)
                continue
            if opcode in (0x0, 0x1, 0x2):
                message += data
                if head[0] & 0x80:
                    return message

    def send_frame(self, opcode, data):
        length = len(data)
        if length < 126:
            header = struct.pack(">BB", 0x80 | opcode, length)
        elif length < 1 << 16:
            header = struct.pack(">BBH", 0x80 | opcode, 126, length)
        else:
            header = struct.pack(">BBQ", 0x80 | opcode, 127, length)
        self.wfile.write(header + data)
        self.wfile.flush()


# The headers a test set through a provider table, named X-Test-*: lower-cased name to value.
def test_headers(headers):
    return {name.lower(): value for name, value in headers.items() if name.lower().startswith("x-test-")}


def log_request(entry):
    with open(LOG, "a", encoding="utf-8") as log:
        log.write(json.dumps(entry) + "\n")


# The answer to a turn: one assistant message, once the test lets it go (CODEX_STUB_HOLD).
def turn_events():
    hold = os.environ.get("CODEX_STUB_HOLD")
    if hold:
        open(hold + ".waiting", "w").close()
        deadline = time.monotonic() + 120 * PATIENCE
        while not os.path.exists(hold) and time.monotonic() < deadline:
            time.sleep(0.02)
    response_id = "resp_" + uuid.uuid4().hex
    item = {"type": "message", "role": "assistant", "id": "msg_" + uuid.uuid4().hex,
            "content": [{"type": "output_text", "text": REPLY, "annotations": []}]}
    return [
        ("response.created", {"type": "response.created", "response": {"id": response_id}}),
        ("response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": item}),
        ("response.completed", {"type": "response.completed", "response": {
            "id": response_id, "output": [item],
            "usage": {"input_tokens": 1, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 1,
                      "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 2}}}),
    ]


def main():
    port = int(sys.argv[1])
    tls = os.environ.get("CODEX_STUB_OPENAI_TLS")
    if tls:
        secure = http.server.ThreadingHTTPServer(("0.0.0.0", 443), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(tls, "host.pem"), os.path.join(tls, "host.key"))
        secure.socket = context.wrap_socket(secure.socket, server_side=True)
        threading.Thread(target=secure.serve_forever, daemon=True).start()
    server = http.server.ThreadingHTTPServer(("0.0.0.0", port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
