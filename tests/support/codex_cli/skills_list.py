#!/usr/bin/env python3
"""The skills the Codex CLI loads for one working directory, and those it reports it could not load, as
its app server answers `skills/list`: prints {"skills": [{name, description, path}...], "errors":
[{path, message}...]} as one JSON object. Usage: skills_list.py CODEX CWD"""
import json
import subprocess
import sys


def main():
    program, cwd = sys.argv[1], sys.argv[2]
    server = subprocess.Popen([program, "app-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    requests = [
        {"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"clientInfo": {"name": "test", "version": "1"}}},
        {"jsonrpc": "2.0", "method": "initialized"},
        {"jsonrpc": "2.0", "id": 2, "method": "skills/list", "params": {"cwds": [cwd]}},
    ]
    for request in requests:
        server.stdin.write(json.dumps(request) + "\n")
    server.stdin.flush()
    answer = None
    for line in server.stdout:
        message = json.loads(line)
        if message.get("id") == 2:
            answer = message
            break
    server.stdin.close()
    server.wait()
    if answer is None or "result" not in answer:
        sys.exit("no answer to skills/list: %r" % (answer,))
    entry = answer["result"]["data"][0]
    print(json.dumps({
        "skills": [{key: skill[key] for key in ("name", "description", "path")} for skill in entry["skills"]],
        "errors": [{key: error[key] for key in ("path", "message")} for error in entry["errors"]],
    }))


if __name__ == "__main__":
    main()
