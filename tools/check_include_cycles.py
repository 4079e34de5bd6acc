#!/usr/bin/env python3
"""Fails when the folders under src/ include each other in a circle.

Each folder is one layer of the program; an #include "folder/file.h" from a file of another
folder is an edge between the two. The edges must form no cycle, so that every folder can be
read, built and tested with only the folders below it. Prints the edges it found and, for a
cycle, the include lines that make it up.
"""
import re
import sys
from collections import defaultdict
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')


def folder_edges(src):
    """{(from, to): [(file, line number, text), ...]} for every include across folders."""
    edges = defaultdict(list)
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc") or not path.is_file():
            continue
        origin = path.relative_to(src).parts[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) != origin and (src / match.group(1)).is_dir():
                edges[(origin, match.group(1))].append(
                    (path.relative_to(src.parent), number, line.strip()))
    return edges


def find_cycle(nodes, edges):
    """One cycle as a list of folders (first == last), or None."""
    successors = defaultdict(list)
    for origin, target in edges:
        successors[origin].append(target)
    state = {}  # absent: unvisited, 1: on the current path, 2: done

    def visit(node, path):
        state[node] = 1
        path.append(node)
        for nxt in sorted(successors[node]):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt, path)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in sorted(nodes):
        if node not in state:
            found = visit(node, [])
            if found:
                return found
    return None


def main():
    src = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src")
    edges = folder_edges(src)
    nodes = {p.name for p in src.iterdir() if p.is_dir()}
    for (origin, target), sites in sorted(edges.items()):
        print(f"{origin} -> {target} ({len(sites)} includes)")
    cycle = find_cycle(nodes, edges)
    if cycle is None:
        print("no folder-level include cycle")
        return 0
    print("include cycle: " + " -> ".join(cycle), file=sys.stderr)
    for origin, target in zip(cycle, cycle[1:]):
        for file, number, text in edges[(origin, target)]:
            print(f"  {file}:{number}: {text}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
