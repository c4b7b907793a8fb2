#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer above its own.

The order of layers is the list of folders in src/README.md, bottom first."""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
order = re.findall(r"^- `([a-z_]+)/`", (src / "README.md").read_text(), re.M)
rank = {name: i for i, name in enumerate(order)}
include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)"', re.M)

def is_operations(name):
    return pathlib.PurePath(name).stem.endswith("_operations")

faults = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp") or path.parent == src:
        continue
    folder = path.relative_to(src).parts[0]
    if folder in rank and is_operations(path.name):
        own = rank["lib"] - 0.5  # operation bodies sit above every service
    else:
        own = rank.get(folder)
    if folder not in rank:
        faults.append(f"{path}: folder {folder}/ is not listed in src/README.md")
        continue
    for target_folder, target in include.findall(path.read_text(errors="replace")):
        if target_folder not in rank:
            faults.append(f"{path}: includes {target_folder}/{target}, a folder not listed in src/README.md")
        elif rank[target_folder] > own:
            faults.append(f"{path}: includes {target_folder}/{target} from a layer above {folder}/")
        elif is_operations(target) and own < rank["lib"] - 0.5:
            faults.append(f"{path}: a service includes the operation bodies {target_folder}/{target}")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
