#!/usr/bin/env bash
# Usage: scripts/kit-layers.sh
# Lists the #include "..." lines between the kit's folders, one line a pair of folders
# ("capture -> base  12"), and then every include that points up the folder order below,
# each as "up: FILE includes HEADER (FROM is below TO)".
# A public header in kit/include/ belongs to the folder of its source (ofLog.h to base/,
# ofLog.cpp being there); one without a source (ofConstants.h, ofPoint.h...) holds plain
# types any folder may use, and includes only headers like it.
# Exit status: 0 when every include points down (or stays in its folder), 1 otherwise.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
exec python3 - <<'EOF'
import os, re, sys

# Highest first; folders on one line stand side by side and include none of each other.
ORDER = [
    ['core', 'render'],
    ['video'],
    ['capture'],
    ['v4l2'],
    ['camerasettings'],
    ['draw', 'image', 'recording', 'sound', 'support'],
    ['base'],
    ['include'],  # public headers without a source: plain types
]
# An include allowed to point up, with the reason in docs/development.md (none today).
EXCEPTION = None  # (from_file, header), e.g. ('kit/x/A.cpp', 'kit/y/B.h')

rank = {folder: len(ORDER) - i for i, tier in enumerate(ORDER) for folder in tier}
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

files = []
for folder, _, names in os.walk('kit'):
    files += [os.path.join(folder, n) for n in names if n.endswith(('.h', '.cpp'))]
existing = set(files)
source_folder = {}
for f in files:
    parts = f.split(os.sep)
    if f.endswith('.cpp') and len(parts) == 3:
        source_folder[os.path.splitext(parts[2])[0]] = parts[1]

def folder_of(path):
    parts = path.split(os.sep)
    if parts[1] != 'include':
        return parts[1]
    return source_folder.get(os.path.splitext(parts[2])[0], 'include')

def resolve(source, name):
    # As the compiler looks: beside the including file, then kit/include/, then kit/.
    for base in (os.path.dirname(source), 'kit/include', 'kit'):
        candidate = os.path.normpath(os.path.join(base, name))
        if candidate in existing:
            return candidate
    return None

unknown = sorted({folder_of(f) for f in files} - set(rank))
if unknown:
    print('kit folders missing from the order in scripts/kit-layers.sh: ' + ', '.join(unknown))
    sys.exit(1)

pairs, up = {}, []
for f in sorted(files):
    with open(f, encoding='utf-8', errors='replace') as text:
        for line in text:
            m = include.match(line)
            target = m and resolve(f, m.group(1))
            if not target:
                continue
            a, b = folder_of(f), folder_of(target)
            if a == b:
                continue
            pairs[(a, b)] = pairs.get((a, b), 0) + 1
            if rank[b] >= rank[a] and (f, target) != EXCEPTION:
                up.append('up: %s includes %s (%s is not above %s)' % (f, target, a, b))

for (a, b), count in sorted(pairs.items(), key=lambda p: (-rank[p[0][0]], p[0][0], -rank[p[0][1]], p[0][1])):
    print('%s -> %s  %d' % (a, b, count))
for line in up:
    print(line)
sys.exit(1 if up else 0)
EOF
