"""Example inspection program: a machined plate with two bored holes, a
milled slot and a notch cut into one edge, imaged against a dark
background. The image is thresholded, its contours are found as a tree, and
each contour is measured: area, perimeter, circularity and the smallest
enclosing circle. The plate's outline is checked for notches (its convexity
falls below 1) and each opening is classed as a bore or a slot. The edge
tools then measure each opening on the grey image, next to its contour
figures: a bore's centre and diameter by the circle finder, the slot's width
by pairs of edges across it.

    bash scripts/run_example.sh
"""
import math

import numpy as np

import pyzenv

THRESHOLD = 128
NOTCH_DEPTH = 3.0   # pixels
EDGE_CONTRAST = 50  # grey levels: the edges of the part, not its noise


def plate_image(rows=480, cols=640, seed=7):
    """A bright plate with openings on a dark, slightly noisy background."""
    y, x = np.mgrid[:rows, :cols]
    plate = (x >= 80) & (x < 560) & (y >= 60) & (y < 420)
    plate &= ~((x >= 530) & (y >= 200) & (y < 240))                      # notch in the right edge
    plate &= (x - 200) ** 2 + (y - 180) ** 2 > 30 ** 2                    # bore, radius 30
    plate &= (x - 420) ** 2 + (y - 300) ** 2 > 20 ** 2                    # bore, radius 20
    slot = ((x >= 300) & (x <= 400) & (abs(y - 130) <= 10)) | ((x - 300) ** 2 + (y - 130) ** 2 <= 100) \
        | ((x - 400) ** 2 + (y - 130) ** 2 <= 100)
    plate &= ~slot                                                        # slot 120 x 20, round ends
    noise = np.random.default_rng(seed).normal(0, 12, (rows, cols))
    return np.clip(np.where(plate, 200, 40) + noise, 0, 255).astype(np.uint8)


def binary(image):
    """The plate's pixels as 255."""
    src, dst = pyzenv.from_numpy(image), pyzenv.Mat()
    pyzenv.threshold(src, dst, THRESHOLD, 255, pyzenv.kThresholdBinary)
    return dst


def outer_outlines(mask):
    """The outer borders as matrices of points (N x 1, two 32-bit ints a
    point), the form the array functions take."""
    outlines = pyzenv.ZnMatVec()
    pyzenv.find_contours(mask, pyzenv._OutputArray(outlines), pyzenv.kRetrievalExternal, pyzenv.kChainApproxNone)
    return outlines


def notch_depth(outline, contour):
    """How far the outline reaches into its convex hull: the largest distance
    of an outline point (every fourth) from the hull's boundary."""
    hull = pyzenv.Mat()
    pyzenv.points_convex_hull(pyzenv._InputArray(outline), pyzenv._OutputArray(hull))
    inside = pyzenv._InputArray(hull)
    return max(pyzenv.point_polygon_test(inside, pyzenv.ZnPoint2f(float(p.x), float(p.y)), True)
               for p in list(contour)[::4])


def bore_by_circle_finder(image, cx, cy, r):
    """The bore's centre and diameter, from its edge found by radial calipers
    around the contour's enclosing circle; None where the fit fails."""
    finder = pyzenv.FindCircle()
    finder.set_edge_polarity(pyzenv.EdgePolarityType_kDarkToLight)   # the dark bore inside the light plate
    finder.set_edge_threshold(EDGE_CONTRAST)
    finder.set_roi(pyzenv.Point2f(cx, cy), max(1.0, r - 10), r + 10, pyzenv.Radian(0.0), pyzenv.Radian(2 * math.pi))
    arc = pyzenv.Arc2f()
    if not finder.execute(pyzenv.from_numpy(image), arc):
        return None
    return ("circle finder", arc.center.x, arc.center.y, 2 * arc.radius)


def slot_by_edge_pairs(image, cx, cy, r):
    """The slot's width across its straight part (the enclosing circle's
    centre, half its radius either side), the mean of the widths of calipers
    searching across it; None where no caliper finds both edges."""
    calipers = pyzenv.LineProfileCaliperSet()
    calipers.set_lineseg(pyzenv.Segment2f(pyzenv.Point2f(cx - r / 2, cy), pyzenv.Point2f(cx + r / 2, cy)))
    calipers.set_caliper_height(60)
    measure = pyzenv.EdgeWidthMeasure(calipers)
    measure.set_edge_polarity(pyzenv.EdgePolarityType_kLightToDark, pyzenv.EdgePolarityType_kDarkToLight)
    measure.set_contrast_threshold(EDGE_CONTRAST)
    result = pyzenv.EdgeWidthMeasureResult()
    if not (measure.execute(pyzenv.from_numpy(image)) and measure.get_measure_result(result)):
        return None
    widths = [w.width for ws in result.edges_width for w in ws]
    return ("edge pairs", len(widths), float(np.mean(widths))) if widths else None


def measure(image):
    """One row per contour: id, parent, kind, area, perimeter, circularity,
    enclosing circle (cx, cy, r), a note and what the edge tools measured
    (None for the plate)."""
    mask = binary(image)
    contours, hierarchy = pyzenv.Point2iVecVec(), pyzenv.ZnVec4iVec()
    pyzenv.find_contours(mask, contours, hierarchy, pyzenv.kRetrievalTree, pyzenv.kChainApproxNone)
    outlines = iter(outer_outlines(mask))  # the outer borders in the tree's order
    rows = []
    for i, contour in enumerate(contours):
        parent = hierarchy[i][3]
        ring = pyzenv.Ring2i([pyzenv.Point2i(p.x, p.y) for p in contour])
        circle = pyzenv.Circle2f()
        pyzenv.min_enclosing_circle(ring, circle)
        circ = pyzenv.circularity(ring)
        tools = None
        if parent < 0:
            kind = "plate"
            depth = notch_depth(next(outlines), contour)
            note = "notched edge (%.0f px deep)" % depth if depth >= NOTCH_DEPTH else ""
        else:
            kind = "bore" if circ > 0.8 else "slot"
            note = ""
            tool = bore_by_circle_finder if kind == "bore" else slot_by_edge_pairs
            tools = tool(image, circle.center.x, circle.center.y, circle.radius)
        rows.append((i, parent, kind, ring.area(),
                     pyzenv.arc_length(ring, True), circ, circle.center.x, circle.center.y, circle.radius, note,
                     tools))
    return rows


def tools_text(tools):
    if tools is None:
        return ""
    if tools[0] == "circle finder":
        return "circle finder: (%7.2f, %7.2f) d=%6.2f" % tools[1:]
    return "edge pairs: width %.2f (%d calipers)" % (tools[2], tools[1])


def main():
    rows = measure(plate_image())
    print("%3s %6s %-6s %9s %9s %11s %26s  %-40s %s" % ("id", "parent", "kind", "area", "perimeter", "circularity",
                                                        "enclosing circle", "edge tools", "note"))
    for i, parent, kind, area, perimeter, circ, cx, cy, r, note, tools in rows:
        print("%3d %6d %-6s %9.1f %9.1f %11.3f  (%7.1f, %7.1f) r=%6.1f  %-40s %s" % (
            i, parent, kind, area, perimeter, circ, cx, cy, r, tools_text(tools), note))
    bores = [r for r in rows if r[2] == "bore"]
    print("%d contours: one plate, %d bores, %d slots; the plate %s" % (
        len(rows), len(bores), sum(r[2] == "slot" for r in rows),
        "has a notched edge" if rows and rows[0][9].startswith("notched") else "is whole"))


if __name__ == "__main__":
    main()
