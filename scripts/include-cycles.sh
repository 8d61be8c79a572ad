#!/usr/bin/env bash
# Usage: scripts/include-cycles.sh
# Prints every cycle in the graph of #include "..." lines under kit/, engine/ and host/,
# one a line as A -> B -> A, and nothing when there is none. X.h and X.cpp are one node.
# Exit status: 0 when there is no cycle, 1 when there is one or more.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
exec python3 - kit engine host <<'EOF'
import os, re, sys

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# A header and its source may sit in different folders (kit/include/ofImage.h and
# kit/core/ofImage.cpp): file names are unique across the layers, so the name is the node.
node_of = lambda path: os.path.splitext(os.path.basename(path))[0]

files = []
for top in sys.argv[1:]:
    for folder, _, names in os.walk(top):
        files += [os.path.join(folder, n) for n in names if n.endswith(('.h', '.cpp'))]
headers = {f for f in files if f.endswith('.h')}

def resolve(source, name):
    # As the compiler looks: beside the including file, then from the layer roots.
    for base in [os.path.dirname(source), 'kit/include'] + sys.argv[1:]:
        candidate = os.path.normpath(os.path.join(base, name))
        if candidate in headers:
            return candidate
    return None

edges = {}
for f in files:
    with open(f, encoding='utf-8', errors='replace') as text:
        for line in text:
            m = include.match(line)
            target = m and resolve(f, m.group(1))
            if target and node_of(target) != node_of(f):
                edges.setdefault(node_of(f), set()).add(node_of(target))

# Elementary cycles, each reported once from its smallest node (graphs here are small).
cycles = []
def walk(start, node, path, on_path):
    for nxt in sorted(edges.get(node, ())):
        if nxt == start:
            cycles.append(path + [start])
        elif nxt > start and nxt not in on_path:
            on_path.add(nxt)
            walk(start, nxt, path + [nxt], on_path)
            on_path.discard(nxt)

for start in sorted(edges):
    walk(start, start, [start], {start})
for cycle in cycles:
    print(' -> '.join(cycle))
sys.exit(1 if cycles else 0)
EOF
