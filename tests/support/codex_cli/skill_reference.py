#!/usr/bin/env python3
"""An outside view of the skills below one directory, for comparing with the program's scan: for each
directory holding a SKILL.md, its front matter's name and description as a YAML parser reads them, and
the SHA-256 over every regular file (links and provenance files left out) as relative path then bytes,
in path order. Prints one JSON array. Usage: skill_reference.py ROOT"""
import hashlib
import json
import os
import sys

import yaml


def content_hash(directory):
    files = []
    for parent, dirs, names in os.walk(directory):
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(parent, d))]
        for name in names:
            path = os.path.join(parent, name)
            if name != ".harborlite-source.json" and os.path.isfile(path) and not os.path.islink(path):
                files.append(os.path.relpath(path, directory))
    digest = hashlib.sha256()
    for relative in sorted(files, key=lambda p: p.split(os.sep)):
        digest.update(relative.encode())
        with open(os.path.join(directory, relative), "rb") as source:
            digest.update(source.read())
    return digest.hexdigest()


def front_matter(manifest):
    text = open(manifest, encoding="utf-8").read()
    _, header, _ = text.split("---\n", 2)
    return yaml.safe_load(header)


def main():
    root = sys.argv[1]
    skills = []
    for parent, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not os.path.islink(os.path.join(parent, d))]
        if "SKILL.md" in names:
            fields = front_matter(os.path.join(parent, "SKILL.md"))
            skills.append({"directory": parent, "name": fields["name"], "description": fields["description"],
                           "contentHash": content_hash(parent)})
    print(json.dumps(sorted(skills, key=lambda s: s["directory"])))


if __name__ == "__main__":
    main()
