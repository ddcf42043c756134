#!/usr/bin/python3
"""Writes the ezdxf-made drawings of this folder and the extents every
drawing here should import to.

Run from this folder with Debian's python3-ezdxf:  /usr/bin/python3 extents.py
extents.txt then holds, per file, the unit scale (mm per drawing unit) and the
box (mm) of the model space's LINE, ARC, CIRCLE, ELLIPSE, LWPOLYLINE, 2-D
POLYLINE and SPLINE entities and of what its INSERTs place, from points that
ezdxf's construction tools put on each curve (20000 steps per arc or ellipse,
splines flattened to 1e-5 drawing units), taken from each entity's own plane
(its extrusion) into the drawing's; text and the rest play no part.
"""
import glob
import math

import ezdxf
from ezdxf.math import BoundingBox, ConstructionArc, Vec2, bulge_to_arc

MM_PER_UNIT = [1.0, 25.4, 304.8, 1609344.0, 1.0, 10.0, 1000.0, 1.0e6, 2.54e-5,
               0.0254, 914.4, 1.0e-7, 1.0e-6, 0.001, 100.0, 10000.0, 100000.0,
               1.0e12, 1.495978707e14, 9.4607304725808e18, 3.0856775814913673e19]


def write_mixed():
    doc = ezdxf.new("R2010", units=4)
    msp = doc.modelspace()
    msp.add_line((0, 0), (120, 15))
    msp.add_arc((40, 40), 12.5, 200, 95)
    msp.add_circle((-20, 10), 7.25)
    msp.add_lwpolyline([(10, -30, 0.5), (60, -30, 0), (60, -5, -1), (10, -5, 0)],
                       format="xyb", close=True)
    msp.add_ellipse((100, 60), major_axis=(30, 12), ratio=0.4)
    msp.add_ellipse((30, 90), major_axis=(0, 25), ratio=0.6, start_param=0.3, end_param=4.0)
    msp.add_open_spline([(0, 100), (20, 140), (50, 80), (80, 130), (110, 100)], degree=3)
    spline = msp.add_rational_spline([(130, 0), (150, 40), (170, -20), (190, 30)],
                                     weights=[1, 3, 0.5, 1], degree=3)
    msp.add_polyline2d([(140, 80, 0), (170, 80, 1), (170, 110, 0)], format="xyb")
    msp.add_text("ignored").set_placement((500, 500))
    doc.saveas("ezdxf-mixed.dxf")


def write_inch():
    doc = ezdxf.new("R2000", units=1)
    msp = doc.modelspace()
    msp.add_lwpolyline([(0, 0, 0.25), (3, 0, 0), (3, 2, 0), (0, 2, -0.25)], format="xyb",
                       close=True)
    msp.add_arc((1.5, 1), 0.5, 0, 360)
    msp.add_line((-1, -1), (4, 3.5))
    doc.saveas("ezdxf-inch.dxf")


def write_mirrored():
    """A bracket as a drawing program's mirror writes it: LINEs mirrored in
    the drawing's own space, ARC, CIRCLE, LWPOLYLINE and 2-D POLYLINE in
    the plane of the extrusion -Z (their X reversed), an ELLIPSE with that
    extrusion; the INSERT of a block with the extrusion -Z too."""
    doc = ezdxf.new("R2010", units=4)
    below = {"extrusion": (0, 0, -1)}
    block = doc.blocks.new("Boss", base_point=(0, 0))
    block.add_arc((5, 0), 3, 0, 120)
    block.add_line((0, 0), (4, 0))
    msp = doc.modelspace()
    msp.add_line((10, 0), (70, 0))
    msp.add_line((80, 10), (80, 40))
    msp.add_line((70, 50), (10, 50))
    msp.add_line((0, 40), (0, 10))
    # The corners: centres (-10, 10), (-70, 10), (-70, 40), (-10, 40) there.
    msp.add_arc((-10, 10), 10, 270, 0, dxfattribs=below)
    msp.add_arc((-70, 10), 10, 180, 270, dxfattribs=below)
    msp.add_arc((-70, 40), 10, 90, 180, dxfattribs=below)
    msp.add_arc((-10, 40), 10, 0, 90, dxfattribs=below)
    msp.add_circle((-20, 25), 4, dxfattribs=below)
    msp.add_lwpolyline([(-40, 15, 1), (-50, 15, 0), (-50, 20, 1), (-40, 20, 0)],
                       format="xyb", close=True, dxfattribs=below)
    msp.add_polyline2d([(-55, 35, 0.4), (-65, 35, 0), (-65, 42, 0)], format="xyb",
                       dxfattribs=below)
    msp.add_ellipse((40, 55), major_axis=(8, 0), ratio=0.5, start_param=0.2, end_param=2.5,
                     dxfattribs=below)
    msp.add_blockref("Boss", (-30, -2), dxfattribs={"extrusion": (0, 0, -1), "rotation": 30})
    doc.saveas("ezdxf-mirrored.dxf")


def to_plan(e, points):
    """Points of the entity's own plane in the drawing's space (x, y, and the
    elevation as z), as ezdxf's coordinate system of the entity places them."""
    return list(e.ocs().points_to_wcs(points))


def arc_points(center, radius, start_deg, end_deg):
    """Points on the arc, counter-clockwise from start to end."""
    arc = ConstructionArc(center, radius, start_deg, end_deg)
    span = (end_deg - start_deg) % 360.0 or 360.0
    steps = 20000
    return arc.vertices([start_deg + span * i / steps for i in range(steps + 1)])


def bulge_points(points, closed):
    """Points on a polyline whose vertices carry bulges (x, y, bulge)."""
    out = []
    count = len(points) if closed else len(points) - 1
    for i in range(count):
        x0, y0, b = points[i]
        x1, y1, _ = points[(i + 1) % len(points)]
        out.append(Vec2(x0, y0))
        if abs(b) > 1e-10:
            center, start, end, radius = bulge_to_arc((x0, y0), (x1, y1), b)
            out.extend(arc_points(center, radius, math.degrees(start), math.degrees(end)))
    out.append(Vec2(points[-1][0], points[-1][1]))
    return out


def on_curve_points(e):
    """Points on the entity's curve by ezdxf's construction tools."""
    kind = e.dxftype()
    if kind == "LINE":
        return [e.dxf.start, e.dxf.end]
    if kind == "ARC":
        return to_plan(e, arc_points(e.dxf.center, e.dxf.radius, e.dxf.start_angle,
                                     e.dxf.end_angle))
    if kind == "CIRCLE":
        return to_plan(e, arc_points(e.dxf.center, e.dxf.radius, 0.0, 360.0))
    if kind == "ELLIPSE":
        tool = e.construction_tool()
        start, span = tool.start_param, tool.param_span
        steps = 20000
        return tool.vertices([start + span * i / steps for i in range(steps + 1)])
    if kind == "SPLINE":
        return e.construction_tool().flattening(1e-5)
    if kind == "LWPOLYLINE":
        return to_plan(e, bulge_points(list(e.get_points("xyb")), e.closed))
    if kind == "POLYLINE" and e.is_2d_polyline:
        points = [(v.dxf.location.x, v.dxf.location.y, v.dxf.bulge) for v in e.vertices]
        return to_plan(e, bulge_points(points, e.is_closed))
    if kind == "INSERT":
        return [p for v in e.virtual_entities() for p in on_curve_points(v)]
    return []


def extents(name):
    doc = ezdxf.readfile(name)
    units = doc.header.get("$INSUNITS", 0)
    scale = MM_PER_UNIT[units] if 0 <= units <= 20 else 1.0
    box = BoundingBox()
    for e in doc.modelspace():
        box.extend(on_curve_points(e))
    return scale, box


if __name__ == "__main__":
    write_mixed()
    write_inch()
    write_mirrored()
    with open("extents.txt", "w") as out:
        out.write("# file  mm-per-unit  min-x min-y max-x max-y (mm), by extents.py\n")
        for name in sorted(glob.glob("*.dxf")):
            scale, box = extents(name)
            lo, hi = box.extmin, box.extmax
            out.write("%s %.17g %.6f %.6f %.6f %.6f\n"
                      % (name, scale, lo.x * scale, lo.y * scale, hi.x * scale, hi.y * scale))
