#!/usr/bin/python3
"""Writes boxes.txt: the width and height of every Adwaita icon that the SVG
import tests read (this folder and lib-svg/tests/data/adwaita), as Debian's
python3-svgelements measures the drawn shapes.

Run from this folder:  /usr/bin/python3 boxes.py
svgelements works in pixels at 96 per inch; each row gives the box in those
pixels and the millimetres per pixel that the importer applies to the file:
25.4/96 where the root's width has the unit px, 1 where it is a bare number
and there is no viewBox (user units are then millimetres).
"""
import glob
import os

from svgelements import SVG, Shape

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDERS = [HERE, os.path.join(HERE, "..", "..", "..", "..", "lib-svg", "tests", "data", "adwaita")]


def box(path):
    svg = SVG.parse(path, reify=True, ppi=96.0)
    shapes = [e for e in svg.elements() if isinstance(e, Shape)]
    boxes = [s.bbox() for s in shapes if s.bbox() is not None]
    x0 = min(b[0] for b in boxes)
    y0 = min(b[1] for b in boxes)
    x1 = max(b[2] for b in boxes)
    y1 = max(b[3] for b in boxes)
    root = svg.values.get("width", "")
    mm_per_px = 25.4 / 96.0 if str(root).endswith("px") else 1.0
    return x1 - x0, y1 - y0, mm_per_px


with open(os.path.join(HERE, "boxes.txt"), "w") as out:
    out.write("# icon  width height (svgelements px)  mm-per-px, by boxes.py\n")
    for folder in FOLDERS:
        for path in sorted(glob.glob(os.path.join(folder, "*.svg"))):
            w, h, k = box(path)
            out.write("%s %.6f %.6f %.17g\n" % (os.path.basename(path), w, h, k))
