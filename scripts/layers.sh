#!/bin/sh
# Draws the layers of the program's own libraries, as the build declares them, into
# docs/layers.png (and docs/layers.dot): CMake's own target graph (cmake --graphviz), reduced to the
# velmora_* libraries and the program. Run it after a change of a folder's links.
set -eu
cd "$(dirname "$0")/.."
command -v dot >/dev/null 2>&1 || apt-get install -y graphviz
out=build/graphviz
mkdir -p "$out"
cat > "$out/CMakeGraphVizOptions.cmake" <<'OPTIONS'
set(GRAPHVIZ_EXTERNAL_LIBS FALSE)
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
OPTIONS
cmake -S . -B "$out" -G Ninja --graphviz="$out/targets.dot" >/dev/null
python3 - "$out/targets.dot" docs/layers.dot cmake/VelmoraLayers.cmake <<'PYTHON'
import re, sys
source, target, layerfile = sys.argv[1], sys.argv[2], sys.argv[3]
layers = re.search(r"set\(VELMORA_LAYERS ([^)]*)\)", open(layerfile).read()).group(1).split()
names = {"velmora"} | {"velmora_" + layer for layer in layers}
labels, edges = {}, []
for line in open(source, encoding="utf-8"):
    node = re.match(r'\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', line)
    if node:
        labels[node.group(1)] = node.group(2)
    edge = re.match(r'\s*"(node\d+)"\s*->\s*"(node\d+)"', line)
    if edge:
        edges.append(edge.groups())
kept = {n: l for n, l in labels.items() if l in names}
out = ['digraph layers {', '  rankdir=BT;', '  node [shape=box, fontname="Helvetica"];']
for layer in layers:
    out.append(f'  "velmora_{layer}" [label="velmora_{layer}\\n{layer}/"];')
out.append('  "velmora" [label="velmora\\n(the program)", shape=ellipse];')
for a, b in edges:
    if a in kept and b in kept:
        out.append(f'  "{kept[a]}" -> "{kept[b]}";')
out.append('}')
open(target, "w", encoding="utf-8").write("\n".join(out) + "\n")
PYTHON
dot -Tpng -Gdpi=80 docs/layers.dot -o docs/layers.png
echo "docs/layers.png"
