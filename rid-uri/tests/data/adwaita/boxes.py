#!/usr/bin/python3
"""Writes boxes.txt: the width and height of every Adwaita icon that the SVG
import tests read (this folder and lib-svg/tests/data/adwaita), as Debian's
python3-svgelements measures the drawn shapes.

Run from this folder:  /usr/bin/python3 boxes.py
svgelements works in pixels at 96 per inch; each row gives the box in those
pixels and the millimetres per pixel that the importer applies to the file:
25.4/96, for a width in px and for a bare number alike (a user unit without
a viewBox is a pixel).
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
    return x1 - x0, y1 - y0, 25.4 / 96.0


with open(os.path.join(HERE, "boxes.txt"), "w") as out:
    out.write("# icon  width height (svgelements px)  mm-per-px, by boxes.py\n")
    for folder in FOLDERS:
        for path in sorted(glob.glob(os.path.join(folder, "*.svg"))):
            w, h, k = box(path)
            out.write("%s %.6f %.6f %.17g\n" % (os.path.basename(path), w, h, k))
