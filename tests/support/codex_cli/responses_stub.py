#!/usr/bin/env python3
"""A loopback stand-in of the Responses API: every POST .../responses is answered with one assistant
message as server-sent events, and its JSON body is appended as one line to the log file, with the
path, the Host it was sent to and its Authorization header (null when absent). It listens on every
loopback address of the private namespace, so 127.0.0.2 stands for a second host. A GET (a model list)
is answered 404 and logged too, with "method": "GET" and no body.

With CODEX_STUB_OPENAI_TLS=DIR set, it also answers https on port 443 with DIR/host.pem and DIR/host.key
(openai_certificates.sh), standing in for OpenAI's hosts, which run_offline.sh then points at 127.0.0.3.

With CODEX_STUB_HOLD=PATH set, each answer is held back: the stand-in creates PATH.waiting and answers
only once PATH exists, so a test can act while a Codex turn is running."""
import http.server
import json
import os
import ssl
import sys
import threading
import time
import uuid

LOG = sys.argv[2]
REPLY = "stub reply"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": "GET", "path": self.path, "host": self.headers.get("Host"),
                                  "authorization": self.headers.get("Authorization")}) + "\n")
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
        with open(LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "host": self.headers.get("Host"),
                                  "authorization": self.headers.get("Authorization"), "body": parsed}) + "\n")
        if not self.path.endswith("/responses"):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        hold = os.environ.get("CODEX_STUB_HOLD")
        if hold:
            open(hold + ".waiting", "w").close()
            deadline = time.monotonic() + 120
            while not os.path.exists(hold) and time.monotonic() < deadline:
                time.sleep(0.02)
        response_id = "resp_" + uuid.uuid4().hex
        item = {"type": "message", "role": "assistant", "id": "msg_" + uuid.uuid4().hex,
                "content": [{"type": "output_text", "text": REPLY, "annotations": []}]}
        events = [
            ("response.created", {"type": "response.created", "response": {"id": response_id}}),
            ("response.output_item.done", {"type": "response.output_item.done", "output_index": 0, "item": item}),
            ("response.completed", {"type": "response.completed", "response": {
                "id": response_id, "output": [item],
                "usage": {"input_tokens": 1, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 1,
                          "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 2}}}),
        ]
        payload = "".join(f"event: {name}\ndata: {json.dumps(data)}\n\n" for name, data in events).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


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
