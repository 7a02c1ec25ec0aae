"""draw, draw_ellipse and draw_marker: prototype lists and dispatch, short
forms against full forms, pixels against brute force of the rules, depths,
channels, opacity, regions, the False cases and untrusted sizes."""
import math
from fractions import Fraction

import numpy as np
import pytest

import _pyzenv as z
import pyzenv as G
from tests.core.expr_helpers import over, saturate
from tests.helpers import run_python
from tests.imgproc.drawing_groups import FUNCTIONS, forms, max_count, overload_message

W, H = 40, 30
WHITE = G.ZnScalar(255)


def image(dtype=np.uint8, cn=1, h=H, w=W):
    arr = np.zeros((h, w, cn) if cn > 1 else (h, w), dtype)
    return arr, over(arr)


def P(x, y):
    return G.Point2i(x, y)


def Pf(x, y):
    return G.Point2f(x, y)


def holed(poly=G.Polygon2i, ring=G.Ring2i, vec=G.Ring2iVec, pt=P):
    p = poly()
    p.outer = ring([pt(*q) for q in [(3, 2), (34, 4), (30, 26), (5, 24)]])
    inners = vec()
    inners.push_back(ring([pt(*q) for q in [(12, 9), (22, 9), (22, 17), (12, 17)]]))
    p.inners = inners
    return p


def multi(cls, items):
    m = cls()
    for it in items:
        m.push_back(it)
    return m


def contours():
    vv = G.Point2iVecVec()
    vv.push_back(G.Point2iVec([P(2, 2), P(12, 3), P(8, 11)]))
    vv.push_back(G.Point2iVec([P(20, 15), P(35, 16), P(30, 27)]))
    return vv


# The leading arguments (after the image, before the colour's trailing
# parameters) of every group, and the colour.
SHAPES = {
    "Point2i": lambda: [P(12, 11)],
    "Point2f": lambda: [Pf(12.5, 10.25)],
    "Line2f": lambda: [G.Line2f(1, -2, 3)],
    "Segment2i": lambda: [G.Segment2i(P(2, 3), P(33, 21))],
    "Segment2f": lambda: [G.Segment2f(Pf(2.5, 3.25), Pf(33.75, 20.5))],
    "Ray2i": lambda: [G.Ray2i(P(5, 5), G.Vector2i(2, 1))],
    "Ray2f": lambda: [G.Ray2f(Pf(5.5, 5), G.Vector2f(-1, 1.5))],
    "LineString2i": lambda: [G.LineString2i([P(2, 2), P(20, 8), P(10, 25), P(36, 27)])],
    "LineString2f": lambda: [G.LineString2f([Pf(2.5, 2), Pf(20, 8.5), Pf(10, 25), Pf(36.25, 27)])],
    "Ring2i": lambda: [G.Ring2i([P(3, 2), P(34, 5), P(20, 27)])],
    "Ring2f": lambda: [G.Ring2f([Pf(3.5, 2), Pf(34, 5.25), Pf(20, 27)])],
    "Polygon2i": lambda: [holed()],
    "Polygon2f": lambda: [holed(G.Polygon2f, G.Ring2f, G.Ring2fVec, Pf)],
    "Rect2i": lambda: [G.Rect2i(P(4, 5), 20, 12)],
    "Rect2f": lambda: [G.Rect2f(Pf(4.5, 5.25), 20.5, 12)],
    "RotateRect2i": lambda: [G.RotateRect2i(P(18, 14), G.Size2i(20, 9), G.Radian(0.4))],
    "RotateRect2f": lambda: [G.RotateRect2f(Pf(18.5, 14), G.Size2f(20, 9.5), G.Radian(-0.3))],
    "Ellipse2f": lambda: [G.Ellipse2f(Pf(18, 14), 14.0, 7.0, G.Radian(0.3)), G.Radian(0.2), G.Radian(4.0)],
    "Circle2i": lambda: [G.Circle2i(P(18, 14), 9.5)],
    "Circle2f": lambda: [G.Circle2f(Pf(18.25, 14.5), 9.0)],
    "Arc2f": lambda: [G.Arc2f(Pf(18, 14), 10.0, G.Radian(0.5), G.Radian(3.5))],
    "MultiPoint2i": lambda: [G.MultiPoint2i([P(5, 5), P(20, 14), P(33, 25)])],
    "MultiPoint2f": lambda: [G.MultiPoint2f([Pf(5.5, 5), Pf(20, 14.5), Pf(33, 25)])],
    "MultiPolygon2i": lambda: [multi(G.MultiPolygon2i, [holed()])],
    "MultiPolygon2f": lambda: [multi(G.MultiPolygon2f, [holed(G.Polygon2f, G.Ring2f, G.Ring2fVec, Pf)])],
    "MultiLineString2f": lambda: [multi(G.MultiLineString2f, [G.LineString2f([Pf(1, 1), Pf(30, 20)]),
                                                              G.LineString2f([Pf(3, 25), Pf(38, 2.5)])])],
    "MultiLineString2i": lambda: [multi(G.MultiLineString2i, [G.LineString2i([P(1, 1), P(30, 20)]),
                                                              G.LineString2i([P(3, 25), P(38, 2)])])],
    "Point2iVecVec": lambda: [contours()],
    "ZnPoint": lambda: [G.ZnPoint(18, 14)],
}
ELLIPSE_HEAD = {"ZnPoint": lambda: [G.ZnPoint(18, 14), G.ZnSize(12, 6), G.Radian(0.3), G.Radian(0.0), G.Radian(5.0)]}
TEXT_HEAD = {"text Point2i": lambda: ["Hello", P(3, 25)], "text Point2f": lambda: ["Hello", Pf(3.5, 25.25)]}


def leading(name, cls):
    if name == "draw_ellipse" and cls in ELLIPSE_HEAD:
        return ELLIPSE_HEAD[cls]()
    if name == "draw_utf8":
        return ["H\u00e9llo", P(3, 25)]
    return TEXT_HEAD[cls]() if cls in TEXT_HEAD else SHAPES[cls]()


# ---- prototypes and dispatch ---------------------------------------------------------

@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_prototype_lists_and_count_errors(name):
    with pytest.raises(TypeError) as e:
        getattr(z, name)()
    assert str(e.value) == overload_message(name)
    arr, m = image()
    n = max_count(name) + 1
    with pytest.raises(TypeError) as e:
        getattr(z, name)(*([m] * n))
    assert str(e.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n" % (name, n - 1, n)
                            + overload_message(name))


OVERLOADS = [(name, group[0], count) for name, groups in FUNCTIONS.items() for group, count in forms(groups)
             if name.startswith("draw")]


@pytest.mark.parametrize("name,cls,count", OVERLOADS)
def test_each_short_form_equals_its_full_form(name, cls, count):
    groups = {g[0]: g for g in FUNCTIONS[name]}
    _, params, defaults = groups[cls]
    head = leading(name, cls) + [G.ZnScalar(200, 100, 50)] + ([20] if name == "draw_utf8" else [])
    given = count - 1 - len(head)
    full_tail = defaults[len(defaults) - (len(params) - len(head)):]
    a1, m1 = image(cn=3)
    a2, m2 = image(cn=3)
    assert getattr(z, name)(m1, *head, *full_tail[:given]) is True
    assert getattr(z, name)(m2, *head, *full_tail) is True
    assert np.array_equal(a1, a2)
    assert a1.any()


@pytest.mark.parametrize("args", [
    pytest.param(lambda m: (m, G.Segment2i(P(1, 1), P(9, 9)), WHITE, 2.0), id="float for int"),
    pytest.param(lambda m: (m, G.Segment2i(P(1, 1), P(9, 9)), WHITE, 2 ** 40), id="int beyond 32 bits"),
    pytest.param(lambda m: (m, G.Segment2i(P(1, 1), P(9, 9)), (255, 0, 0)), id="tuple colour"),
    pytest.param(lambda m: (m, None, WHITE), id="None shape"),
    pytest.param(lambda m: (None, G.Segment2i(P(1, 1), P(9, 9)), WHITE), id="None image"),
    pytest.param(lambda m: (m, G.Segment2f(Pf(1, 1), Pf(9, 9)), WHITE, 1, 8, 1e39), id="float beyond range"),
    pytest.param(lambda m: (m, multi(G.MultiPolygon2i, [holed()]), WHITE, 2), id="int for bool"),
    pytest.param(lambda m: (m, [[P(1, 1), P(5, 5), P(1, 5)]], WHITE), id="list of lists"),
    pytest.param(lambda m: (m, G.Point2iVec([P(1, 1), P(5, 5)]), WHITE), id="point vector for contours"),
    pytest.param(lambda m: (m, G.Ellipse2f(Pf(5, 5), 3.0, 2.0), WHITE), id="ellipse without angles"),
    pytest.param(lambda m: (m,), id="two short"),
])
def test_draw_dispatch_refusals_leave_the_image(args):
    arr, m = image()
    with pytest.raises(TypeError) as e:
        z.draw(*args(m))
    assert str(e.value) == overload_message("draw")
    assert not arr.any()


def test_dispatch_acceptances():
    arr, m = image()
    seg = G.Segment2i(P(1, 1), P(9, 9))
    assert z.draw(m, seg, WHITE, True) is True  # a bool is an int
    assert z.draw(m, multi(G.MultiPolygon2i, [holed()]), WHITE, True) is True
    assert z.draw(m, G.Segment2f(Pf(1, 1), Pf(9, 9)), WHITE, 1, 8, 2) is True  # an int for the float
    assert z.draw(m, G.Segment2f(Pf(1, 1), Pf(9, 9)), WHITE, 1, 8, math.inf) is True
    with pytest.raises(TypeError):
        z.draw_marker(m, P(5, 5), WHITE)  # only a ZnPoint
    with pytest.raises(TypeError):
        z.draw_ellipse(m, G.RotateRect2i(P(5, 5), G.Size2i(4, 2)), G.Radian(0), G.Radian(1), WHITE)


def test_freed_shape_gives_the_null_reference_error():
    arr, m = image()
    seg = G.Segment2i(P(1, 1), P(9, 9))
    z.delete_Segment2i(seg)
    with pytest.raises(ValueError, match=r"invalid null reference in method 'draw', argument 2 of type "
                                         r"'lumenfold::geometry::Segment2i const &'"):
        z.draw(m, seg, WHITE)


# ---- pixels against the rules --------------------------------------------------------

def covered_by_rings(rings, w, h, scale=4):
    """Pixels whose centres lie inside (even-odd) or on the rings, exactly:
    vertices on a 1/scale grid, compared as integers."""
    out = np.zeros((h, w), bool)
    for y in range(h):
        for x in range(w):
            px, py = x * scale, y * scale
            inside, on = False, False
            for ring in rings:
                n = len(ring)
                for i in range(n):
                    (ax, ay), (bx, by) = ring[i], ring[(i + 1) % n]
                    ax, ay, bx, by = (int(v * scale) for v in (ax, ay, bx, by))
                    cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
                    if cross == 0 and min(ax, bx) <= px <= max(ax, bx) and min(ay, by) <= py <= max(ay, by):
                        on = True
                    if (ay > py) != (by > py) and Fraction(px - ax) < Fraction((py - ay) * (bx - ax), by - ay):
                        inside = not inside
            out[y, x] = inside or on
    return out


def ring_points(ring):
    return [(p.x, p.y) for p in ring]


@pytest.mark.parametrize("shape,rings", [
    (G.Rect2i(P(4, 5), 20, 12), [[(4, 5), (24, 5), (24, 17), (4, 17)]]),
    (G.Rect2f(Pf(4.5, 5.25), 20.5, 12), [[(4.5, 5.25), (25, 5.25), (25, 17.25), (4.5, 17.25)]]),
    (G.Ring2f([Pf(3.5, 2), Pf(34, 5.25), Pf(20, 27), Pf(10, 10)]), [[(3.5, 2), (34, 5.25), (20, 27), (10, 10)]]),
])
def test_filled_shapes_cover_the_pixel_centres_inside_or_on(shape, rings):
    arr, m = image()
    assert z.draw(m, shape, WHITE, z.kFilled) is True
    assert np.array_equal(arr == 255, covered_by_rings(rings, W, H))


@pytest.mark.parametrize("kind", ["Polygon2i", "Polygon2f", "MultiPolygon2i"])
def test_filled_polygon_with_holes_keeps_hole_boundaries(kind):
    arr, m = image()
    if kind == "MultiPolygon2i":
        assert z.draw(m, multi(G.MultiPolygon2i, [holed()]), WHITE, True) is True
    else:
        assert z.draw(m, SHAPES[kind]()[0], WHITE, z.kFilled) is True
    outer = covered_by_rings([[(3, 2), (34, 4), (30, 26), (5, 24)]], W, H)
    hole_inside = covered_by_rings([[(12, 9), (22, 9), (22, 17), (12, 17)]], W, H)
    hole_inside[9, :] = hole_inside[17, :] = False
    hole_inside[:, 12] = hole_inside[:, 22] = False
    assert np.array_equal(arr == 255, outer & ~hole_inside)


def segment_distance(ax, ay, bx, by, x, y):
    dx, dy = bx - ax, by - ay
    t = np.clip(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0, 1)
    return np.hypot(x - (ax + t * dx), y - (ay + t * dy))


@pytest.mark.parametrize("thickness", [2, 3, 9])
@pytest.mark.parametrize("seg", [(2.0, 3.0, 33.0, 21.0), (5.25, 25.5, 30.75, 4.125), (20.0, 2.0, 20.0, 27.0)])
def test_thick_strokes_take_the_pixels_within_half_the_thickness(seg, thickness):
    arr, m = image()
    assert z.draw(m, G.Segment2f(Pf(*seg[:2]), Pf(*seg[2:])), WHITE, thickness) is True
    y, x = np.mgrid[0:H, 0:W]
    d = segment_distance(*seg, x, y)
    sure = np.abs(d - thickness / 2) > 1e-6
    assert np.array_equal((arr == 255)[sure], (d <= thickness / 2)[sure])


def test_thick_polyline_joins_are_round():
    arr, m = image()
    pts = [(2, 2), (20, 8), (10, 25), (36, 27)]
    assert z.draw(m, G.LineString2i([P(*p) for p in pts]), WHITE, 5) is True
    y, x = np.mgrid[0:H, 0:W]
    d = np.min([segment_distance(*a, *b, x, y) for a, b in zip(pts, pts[1:])], axis=0)
    sure = np.abs(d - 2.5) > 1e-6
    assert np.array_equal((arr == 255)[sure], (d <= 2.5)[sure])


def connected(mask, four):
    ys, xs = np.nonzero(mask)
    todo = {(int(a), int(b)) for a, b in zip(ys, xs)}
    if not todo:
        return True
    stack = [todo.pop()]
    steps = [(0, 1), (1, 0), (0, -1), (-1, 0)] + ([] if four else [(1, 1), (1, -1), (-1, 1), (-1, -1)])
    while stack:
        cy, cx = stack.pop()
        for dy, dx in steps:
            q = (cy + dy, cx + dx)
            if q in todo:
                todo.remove(q)
                stack.append(q)
    return not todo


@pytest.mark.parametrize("line_type", [4, 8])
def test_thin_lines_are_connected_and_near(line_type):
    arr, m = image()
    assert z.draw(m, G.Segment2i(P(2, 3), P(33, 21)), WHITE, 1, line_type) is True
    mask = arr == 255
    assert connected(mask, line_type == 4)
    y, x = np.nonzero(mask)
    d = segment_distance(2, 3, 33, 21, x, y)
    assert d.max() <= (0.5 if line_type == 8 else 1.0)
    # 8-connected: one pixel per column; 4-connected adds the corners.
    assert mask.sum() == (32 if line_type == 8 else 32 + 18)


@pytest.mark.parametrize("line_type", [4, 8])
@pytest.mark.parametrize("curve", ["circle", "ellipse", "arc"])
def test_thin_curves_lie_within_half_a_pixel_of_the_curve(curve, line_type):
    arr, m = image(h=60, w=70)
    t = np.linspace(0, 2 * math.pi, 20001)
    if curve == "circle":
        assert z.draw(m, G.Circle2f(Pf(34.5, 29.25), 21.5), WHITE, 1, line_type) is True
        cx, cy, a, b, rot = 34.5, 29.25, 21.5, 21.5, 0.0
    elif curve == "ellipse":
        assert z.draw_ellipse(m, G.RotateRect2f(Pf(34, 30), G.Size2f(50, 22), G.Radian(0.6)), WHITE, 1, line_type)
        cx, cy, a, b, rot = 34, 30, 25, 11, float(np.float32(0.6))
    else:
        assert z.draw(m, G.Arc2f(Pf(34, 30), 20.0, G.Radian(-1.0), G.Radian(2.0)), WHITE, 1, line_type) is True
        cx, cy, a, b, rot = 34, 30, 20, 20, 0.0
        t = np.linspace(float(np.float32(-1.0)), float(np.float32(2.0)), 20001)
    qx = cx + a * np.cos(t) * math.cos(rot) - b * np.sin(t) * math.sin(rot)
    qy = cy + a * np.cos(t) * math.sin(rot) + b * np.sin(t) * math.cos(rot)
    y, x = np.nonzero(arr)
    d = np.min(np.hypot(x[:, None] - qx[None, :], y[:, None] - qy[None, :]), axis=1)
    assert d.max() <= 0.5 * math.sqrt(2) + 0.1 + 0.01
    assert connected(arr == 255, line_type == 4)
    if curve == "arc":  # turning +x toward +y from the start: through the bottom (y > cy) side
        assert arr[50, 34] == 255 and arr[10, 34] == 0


def test_anti_aliased_coverage_sums_to_the_length():
    arr, m = image(np.float32, h=50, w=80)
    assert z.draw(m, G.Segment2f(Pf(5.3, 7.1), Pf(70.2, 40.9)), G.ZnScalar(1), 1, z.kLineAA) is True
    length = math.hypot(70.2 - 5.3, 40.9 - 7.1)
    assert abs(arr.sum() - (length + math.pi / 3)) < 0.02 * length
    assert arr.max() <= 1 and ((arr > 0) & (arr < 1)).any()
    # Filled anti-aliased edges: inside at full coverage, a partial band outside.
    arr2, m2 = image(np.float32)
    assert z.draw(m2, G.Circle2f(Pf(20, 15), 9.3), G.ZnScalar(1), z.kFilled, z.kLineAA) is True
    assert arr2[15, 20] == 1 and 0 < arr2[15, 30] < 1 and arr2[15, 31] == 0


@pytest.mark.parametrize("dtype,dst,colour,opacity,expected", [
    (np.uint8, 100, 200, 0.25, 125),
    (np.uint8, 0, 5, 0.5, 2),  # 2.5 rounds half to even
    (np.uint8, 0, 7, 0.5, 4),  # 3.5 rounds half to even
    (np.uint8, 10, 300, 2.0, 255),  # opacity clamped to 1, colour saturated
    (np.uint8, 10, 200, -1.0, 10),  # opacity clamped to 0
    (np.float32, 0.5, 2.0, 0.3, np.float32(0.5 + float(np.float32(0.3)) * 1.5)),  # the opacity is a float
])
def test_opacity_blends_once(dtype, dst, colour, opacity, expected):
    arr, m = image(dtype)
    arr[:] = dst
    # Overlapping strokes of one call blend each pixel once.
    lines = multi(G.MultiLineString2i, [G.LineString2i([P(0, 5), P(39, 5)]), G.LineString2i([P(10, 0), P(10, 29)])])
    assert z.draw(m, lines, G.ZnScalar(colour), 3, 8, opacity) is True
    assert arr[5, 10] == expected and arr[5, 30] == expected and arr[20, 30] == dst


DEPTHS = [(np.uint8, 0), (np.int8, 1), (np.uint16, 2), (np.int16, 3), (np.int32, 4), (np.float32, 5), (np.float64, 6),
          (np.float16, 7)]


@pytest.mark.parametrize("cn", [1, 3, 4])
@pytest.mark.parametrize("dtype,depth", DEPTHS)
def test_every_depth_and_channel_count(dtype, depth, cn):
    arr = np.zeros((H, W, cn) if cn > 1 else (H, W), dtype)
    m = G.Mat(H, W, depth + 8 * (cn - 1), G.from_numpy(arr.view(np.uint8).reshape(H, -1)).data)
    colour = [300.0, -5.5, 70000.0, 2.5][:cn]
    assert z.draw(m, G.Rect2i(P(3, 4), 10, 6), G.ZnScalar(*colour), z.kFilled) is True
    with np.errstate(over="ignore"):  # 70000 is beyond the half floats: infinity
        want = saturate(np.array(colour), dtype) if dtype != np.float16 else np.array(colour).astype(np.float16)
    assert np.array_equal(arr[4:11, 3:14].reshape(-1, cn), np.broadcast_to(want, (7 * 11, cn)))
    assert not arr[:4].any() and not arr[11:].any() and not arr[:, 14:].any()
    # Opacity on every depth: half of the colour over zero.
    arr[:] = 0
    assert z.draw(m, G.Rect2i(P(3, 4), 10, 6), G.ZnScalar(*colour), z.kFilled, 8, 0.5) is True
    half = saturate(want.astype(np.float64) * 0.5, dtype) if dtype != np.float16 else (want * 0.5).astype(np.float16)
    assert np.array_equal(arr[6, 6].reshape(cn), half)


def test_a_region_view_changes_only_its_region():
    arr, m = image()
    roi = G.Mat(m, G.ZnRect(10, 5, 15, 12))
    assert z.draw(roi, G.Circle2i(P(7, 6), 30.0), WHITE, z.kFilled) is True
    assert (arr[5:17, 10:25] == 255).all()
    arr[5:17, 10:25] = 0
    assert not arr.any()
    # The view's own coordinates: its (0, 0) is the parent's (10, 5).
    assert z.draw(roi, G.Point2i(0, 0), WHITE, z.kMarkerCross, 1) is True
    assert arr[5, 10] == 255 and arr.sum() == 255
    assert z.draw(roi, G.Segment2i(P(-100, 3), P(100, 3)), WHITE) is True
    assert (arr[8, 10:25] == 255).all() and arr.sum() == 255 * 16


# ---- results ----------------------------------------------------------------------

SEG = lambda: G.Segment2i(P(1, 1), P(20, 20))  # noqa: E731


@pytest.mark.parametrize("call", [
    pytest.param(lambda m: z.draw(G.Mat(), SEG(), WHITE), id="empty image"),
    pytest.param(lambda m: z.draw(G.Mat(G.ZnSize(4, 4), 8 * 4), SEG(), WHITE), id="five channels"),
    pytest.param(lambda m: z.draw(m, SEG(), WHITE, 1, 3), id="line type 3"),
    pytest.param(lambda m: z.draw(m, SEG(), WHITE, 0), id="thickness 0"),
    pytest.param(lambda m: z.draw(m, SEG(), WHITE, -2), id="thickness -2"),
    pytest.param(lambda m: z.draw(m, SEG(), WHITE, z.kFilled), id="filled segment"),
    pytest.param(lambda m: z.draw(m, G.LineString2i([P(1, 1), P(5, 5), P(1, 9)]), WHITE, -1), id="filled string"),
    pytest.param(lambda m: z.draw(m, P(5, 5), WHITE, z.kMarkerCross, 9, -1), id="filled cross"),
    pytest.param(lambda m: z.draw(m, P(5, 5), WHITE, 99), id="unknown marker"),
    pytest.param(lambda m: z.draw_marker(m, G.ZnPoint(5, 5), WHITE, 7), id="marker 7"),
    pytest.param(lambda m: z.draw(m, P(5, 5), WHITE, 0, 0), id="marker size 0"),
    pytest.param(lambda m: z.draw_ellipse(m, G.ZnPoint(9, 9), G.ZnSize(5, 3), G.Radian(0), G.Radian(0), G.Radian(6),
                                          WHITE, 1, 8, 17), id="shift 17"),
    pytest.param(lambda m: z.draw_ellipse(m, G.ZnPoint(9, 9), G.ZnSize(5, 3), G.Radian(0), G.Radian(0), G.Radian(6),
                                          WHITE, 1, 8, -1), id="shift -1"),
    pytest.param(lambda m: z.draw(m, SEG(), WHITE, 1, 8, math.nan), id="NaN opacity"),
    pytest.param(lambda m: z.draw(m, G.Segment2f(Pf(1, 1), Pf(math.nan, 5)), WHITE), id="NaN coordinate"),
    pytest.param(lambda m: z.draw(m, G.Circle2f(Pf(math.inf, 1), 3.0), WHITE), id="infinite centre"),
    pytest.param(lambda m: z.draw(m, G.Line2f(math.nan, 1, 1), WHITE), id="NaN line"),
    pytest.param(lambda m: z.draw(m, G.MultiPoint2f([Pf(1, 1), Pf(1, math.inf)]), WHITE), id="one bad point"),
])
def test_false_draws_nothing(call):
    arr, m = image()
    assert call(m) is False
    assert not arr.any()


@pytest.mark.parametrize("call", [
    lambda m: z.draw(m, G.Segment2i(P(-50, -50), P(-10, -3)), WHITE),
    lambda m: z.draw(m, G.Circle2i(P(100, 100), 5.0), WHITE, -1),
    lambda m: z.draw(m, G.MultiPoint2i([P(-100, 5), P(5, 500)]), WHITE),
    lambda m: z.draw(m, G.Segment2i(P(1, 1), P(9, 9)), WHITE, 1, 8, 0.0),
])
def test_off_the_image_is_true_and_draws_nothing(call):
    arr, m = image()
    assert call(m) is True
    assert not arr.any()


def test_markers_have_their_full_extent():
    arr, m = image()
    assert z.draw_marker(m, G.ZnPoint(20, 15), WHITE, z.kMarkerSquare, 10) is True
    ys, xs = np.nonzero(arr)
    assert (xs.min(), xs.max(), ys.min(), ys.max()) == (16, 25, 11, 20)
    for marker in range(-1, 7):
        for size in (1, 12, 13):
            arr[:] = 0
            assert z.draw(m, G.Point2i(20, 15), WHITE, marker, size, 1, z.kLine8) is True
            ys, xs = np.nonzero(arr)
            # An odd size centres exactly; an even one puts the ends on half
            # pixels, which round either way.
            slack = 1 - size % 2
            assert size <= xs.max() - xs.min() + 1 <= size + slack and size <= ys.max() - ys.min() + 1 <= size + slack
            if size % 2:
                assert xs.min() == 20 - size // 2 and ys.min() == 15 - size // 2


def test_same_pixels_on_one_and_many_threads():
    results = []
    for threads in (1, 8):
        z.set_thread_num(threads)
        arr, m = image(h=300, w=400)
        ring = G.Ring2f([Pf(200 + 190 * math.cos(k * 2.4), 150 + 140 * math.sin(k * 1.7)) for k in range(60)])
        assert z.draw(m, ring, WHITE, z.kFilled, z.kLineAA, 0.7) is True
        assert z.draw(m, G.Circle2f(Pf(150.5, 120.25), 90.0), G.ZnScalar(90), 7, z.kLineAA, 0.5) is True
        results.append(arr.copy())
    z.set_thread_num(0)
    assert np.array_equal(results[0], results[1])


def test_untrusted_sizes_finish_in_bounded_work():
    code = """
import numpy as np, pyzenv as G, _pyzenv as z
arr = np.zeros((300, 400), np.uint8)
m = G.Mat(G.from_numpy(arr))
P, Pf, c = G.Point2i, G.Point2f, G.ZnScalar(255)
big = 2 ** 31 - 1
assert z.draw(m, G.Segment2i(P(-big, -big), P(big, big)), c)
assert z.draw(m, G.Segment2f(Pf(-1e30, 3), Pf(1e30, 7)), c, 5, z.kLineAA)
assert z.draw(m, G.Line2f(1e30, 1, -1e30), c, 3)
assert z.draw(m, G.Ray2f(Pf(1e30, 1e30), G.Vector2f(-1, -1)), c)
assert z.draw(m, G.Circle2f(Pf(200, 150), 1e9), c, 1)
assert z.draw(m, G.Circle2f(Pf(200, 1e9 + 100), 1e9), c, 3, z.kLineAA)
assert z.draw(m, G.Circle2f(Pf(-1e30, 0), 1e30), c, z.kFilled)
assert z.draw_ellipse(m, G.ZnPoint(big, -big), G.ZnSize(big, big), G.Radian(0.3), G.Radian(0), G.Radian(6), c, big)
assert z.draw(m, G.Segment2i(P(5, 5), P(50, 60)), c, big)
assert z.draw(m, G.Ellipse2f(Pf(200, 150), 1e9, 3.0, G.Radian(0.01)), G.Radian(0), G.Radian(7), c, 1)
assert z.draw(m, G.Point2i(10, 10), c, z.kMarkerStar, big, big)
pts = G.MultiPoint2i([P(-1000 - i, 5) for i in range(100000)])
assert z.draw(m, pts, c, z.kMarkerCircle, 20, 3)
print("ok", int(arr.max()))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["ok", "255"]
