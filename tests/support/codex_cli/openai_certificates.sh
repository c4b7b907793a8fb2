#!/usr/bin/env bash
# Makes DIR/ca.pem, a certificate authority for this test alone, and DIR/host.pem with DIR/host.key, the
# certificate of api.openai.com and chatgpt.com it signed: the https stand-in of OpenAI's hosts
# (responses_stub.py) shows them, and Codex trusts ca.pem through CODEX_CA_CERTIFICATE.
# Usage: openai_certificates.sh DIR
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=harborlite-test-ca \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout host.key -out host.csr -subj /CN=api.openai.com 2>/dev/null
printf 'subjectAltName=DNS:api.openai.com,DNS:chatgpt.com\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >host.ext
openssl x509 -req -in host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out host.pem -days 2 -extfile host.ext 2>/dev/null
