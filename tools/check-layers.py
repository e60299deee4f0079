#!/usr/bin/env python3
"""Checks the layering of src/: every folder stands above what it includes.

    python3 tools/check-layers.py [REPO]

Each top folder of src/ is one layer, listed below from the ground up (the
same order as the libraries in src/CMakeLists.txt and the diagram in
DEVELOPERS.md). A file may include headers of its own folder and of the
folders listed before it; an include of a folder listed after it runs the
wrong way, and so does a folder of src/ that the list does not place.
Prints one line per fault and exits with 1 when there is any.
"""

import pathlib
import re
import sys

LAYERS = [
    "core",         # foundation: settings, log, JSON, atomic files, URLs, processes
    "context",      # the client's identity, folders, page set and local origin
    "platform",     # the host interface and its hosts (qt/, fake/, win/)
    "shell",        # the App handle, windows, navigation, speech, page resources
    "widget",
    "commands",
    "tray",
    "diagnostics",
    "app",          # the composition root: start-up, wiring, entry points
]

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c", ".mm", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def faults(repo):
    src = pathlib.Path(repo) / "src"
    rank = {name: i for i, name in enumerate(LAYERS)}
    found = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in rank:
            found.append(f"src/{folder.name}/: a folder on no layer (add it to LAYERS in tools/check-layers.py)")
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        parts = path.relative_to(src).parts
        if len(parts) < 2 or parts[0] not in rank:
            continue
        own = parts[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1).split("/")[0]
            # Bare names (generated files, system headers) and includes of
            # folders that are no layer are not ours to place.
            if "/" not in m.group(1) or target not in rank:
                continue
            if rank[target] > rank[own]:
                where = path.relative_to(pathlib.Path(repo)).as_posix()
                found.append(f"{where}:{number}: {own} includes {m.group(1)}, "
                             f"but {target} stands above {own}")
    return found


def main(argv):
    repo = argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    found = faults(repo)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) run against the layers: " + " < ".join(LAYERS))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
