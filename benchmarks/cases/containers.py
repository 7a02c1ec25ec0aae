"""Container family against the same %templates built with stock SWIG 4.1.1
(benchmarks/stock/containers_stock.i, built here on first use into
build/bench/, with its own type table): slices, appends, iteration and
conversion of a ZnPoint2fVec of 10^5 points, a ZnIntDoubleMap of 10^5
entries, a ZnBarTypeVec of 10^6 values; slices, deletion, reserve and
iteration of a Polygon2fVec of 10^4 polygons of 64 points."""
import importlib
import os
import subprocess
import sys
import sysconfig

from case import Case

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(ROOT, "build", "bench")
GOAL = 1.25


def build_stock():
    """Builds the stock extension _zncstock once (SWIG from the venv, the
    wrapper at -O1 like ours); returns the module."""
    sys.path.insert(0, OUT)
    source = os.path.join(ROOT, "benchmarks", "stock", "containers_stock.i")
    ext = os.path.join(OUT, "_zncstock" + sysconfig.get_config_var("EXT_SUFFIX"))
    if os.path.exists(ext) and os.path.getmtime(ext) >= os.path.getmtime(source):
        import zncstock
        return zncstock
    os.makedirs(OUT, exist_ok=True)
    swig = os.path.join(os.path.dirname(sys.executable), "swig")
    wrap = os.path.join(OUT, "zncstock_wrap.cxx")
    subprocess.run([swig, "-c++", "-python", "-outdir", OUT, "-o", wrap, source], check=True)
    py = os.path.join(ROOT, "build", "python")
    subprocess.run(["g++", "-std=c++17", "-O1", "-fPIC", "-shared", "-ffp-contract=off", "-w",
                    "-DSWIG_TYPE_TABLE=zncstock", "-DSWIG_PYTHON_SILENT_MEMLEAK",
                    "-I" + ROOT, "-I" + os.path.join(ROOT, "zenv", "include"),
                    "-I" + os.path.join(ROOT, "lumenfold", "include"),
                    "-I" + sysconfig.get_paths()["include"], wrap, "-o", ext,
                    "-L" + py, "-lzenv", "-llumenfold", "-Wl,-rpath," + py], check=True)
    importlib.invalidate_caches()
    import zncstock
    return zncstock


def cases():
    import pyzenv
    stock = build_stock()
    n = 10**5
    ours_pts = [pyzenv.ZnPoint2f(float(i), float(-i)) for i in range(n)]
    stock_pts = [stock.ZnPoint2f(float(i), float(-i)) for i in range(n)]
    ov, sv = pyzenv.ZnPoint2fVec(ours_pts), stock.ZnPoint2fVec(stock_pts)
    rhs_o, rhs_s = pyzenv.ZnPoint2fVec(ours_pts[:n // 2]), stock.ZnPoint2fVec(stock_pts[:n // 2])
    d = {i: i * 0.5 for i in range(n)}
    bars = [i % 8 for i in range(10**6)]

    def xy(v):
        return [(p.x, p.y) for p in v]

    def delete(cls, pts):
        v = cls(pts)
        del v[::3]
        return xy(v)

    def assign(v, rhs):
        v[1000:1000 + n // 2] = rhs
        return len(v)

    def appends(cls, pts):
        v = cls()
        for p in pts:
            v.push_back(p)
        return len(v)

    rows = [
        ("v[::2]", lambda: xy(ov[::2]), lambda: xy(sv[::2]), "10^5 points"),
        ("del v[::3]", lambda: delete(pyzenv.ZnPoint2fVec, ours_pts), lambda: delete(stock.ZnPoint2fVec, stock_pts),
         "10^5 points (with building and reading)"),
        ("slice assignment", lambda: assign(pyzenv.ZnPoint2fVec(ov), rhs_o),
         lambda: assign(stock.ZnPoint2fVec(sv), rhs_s), "10^5 points"),
        ("push_back", lambda: appends(pyzenv.ZnPoint2fVec, ours_pts), lambda: appends(stock.ZnPoint2fVec, stock_pts),
         "10^5 points"),
        ("iteration", lambda: xy(ov), lambda: xy(sv), "10^5 points"),
        ("from a list", lambda: len(pyzenv.ZnPoint2fVec(ours_pts)), lambda: len(stock.ZnPoint2fVec(stock_pts)),
         "10^5 points"),
        ("map from a dict", lambda: sorted(pyzenv.ZnIntDoubleMap(d).items()),
         lambda: sorted(stock.ZnIntDoubleMap(d).items()), "10^5 entries"),
    ]
    out = [Case(area="containers", name=name, ours=o, peer=p, peer_name="stock SWIG 4.1.1", size=size, goal=GOAL)
           for name, o, p, size in rows]

    # The same operations on a Python list of the same points: how far the
    # container stands from Python's own sequence (reported, no goal).
    def list_delete(pts):
        v = list(pts)
        del v[::3]
        return xy(v)

    def list_assign():
        v = list(ours_pts)
        v[1000:1000 + n // 2] = ours_pts[:n // 2]
        return len(v)

    def list_appends():
        v = []
        for p in ours_pts:
            v.append(p)
        return len(v)

    list_rows = [
        ("v[::2] (list)", lambda: xy(ov[::2]), lambda: xy(ours_pts[::2])),
        ("del v[::3] (list)", lambda: delete(pyzenv.ZnPoint2fVec, ours_pts), lambda: list_delete(ours_pts)),
        ("slice assignment (list)", lambda: assign(pyzenv.ZnPoint2fVec(ov), rhs_o), list_assign),
        ("push_back (list)", lambda: appends(pyzenv.ZnPoint2fVec, ours_pts), list_appends),
        ("iteration (list)", lambda: xy(ov), lambda: xy(ours_pts)),
    ]
    out += [Case(area="containers", name=name, ours=o, peer=p, peer_name="Python list", size="10^5 points",
                 smoke=False) for name, o, p in list_rows]

    def stock_bars():
        v = stock.ZnBarTypeVec()
        for b in bars:
            v.push_back(b)
        return list(v)

    out += polygon_rows(pyzenv, stock)

    out.append(Case(area="containers", name="ZnBarTypeVec from a list", ours=lambda: list(pyzenv.ZnBarTypeVec(bars)),
                    peer=stock_bars, peer_name="stock SWIG 4.1.1", size="10^6 values", goal=GOAL,
                    note="stock refuses a list of ints for an enumeration vector; its peer appends them one by one"))
    return out


def polygon_rows(pyzenv, stock):
    """Polygon2fVec of 10^4 polygons of 64 points (outer rings on circles):
    a slice read, deletion of every other element, reserve and iteration.
    The gate compares each polygon's point count and first x; ours reads them
    through the outer ring, the stock build (which wraps the polygon alone)
    through two helper methods."""
    import math
    n, m = 10**4, 64
    coords = [[(i + 10 * math.cos(2 * math.pi * k / m), 10 * math.sin(2 * math.pi * k / m)) for k in range(m)]
              for i in range(n)]
    ours_polys = []
    for pts in coords:
        p = pyzenv.Polygon2f()
        p.outer = pyzenv.Ring2f([pyzenv.Point2f(x, y) for x, y in pts])
        ours_polys.append(p)
    ov = pyzenv.Polygon2fVec(ours_polys)
    sv = stock.Polygon2fVec([stock.Polygon2f(stock.ZnFloatVec([c for xy in pts for c in xy])) for pts in coords])

    def ours_key(seq):
        return [(p.outer.size(), p.outer[0].x) for p in seq]

    def stock_key(seq):
        return [(p.outer_size(), p.outer_x(0)) for p in seq]

    def same(a, b):
        ka, kb = ours_key(a), stock_key(b)
        if ka == kb:
            return None
        first = next((i for i, (x, y) in enumerate(zip(ka, kb)) if x != y), min(len(ka), len(kb)))
        return "%d and %d polygons, first difference at %d" % (len(ka), len(kb), first)

    def delete(cls, v0):
        v = cls(v0)
        del v[::2]
        return v

    def reserve(cls, v0):
        v = cls(v0)
        v.reserve(2 * len(v))
        return v

    rows = [
        ("Polygon2fVec v[::2]", lambda: ov[::2], lambda: sv[::2], "10^4 polygons of 64 points"),
        ("Polygon2fVec del v[::2]", lambda: delete(pyzenv.Polygon2fVec, ov), lambda: delete(stock.Polygon2fVec, sv),
         "10^4 polygons of 64 points (with the copy)"),
        ("Polygon2fVec reserve", lambda: reserve(pyzenv.Polygon2fVec, ov), lambda: reserve(stock.Polygon2fVec, sv),
         "10^4 polygons of 64 points (with the copy)"),
        ("Polygon2fVec iteration", lambda: [p for p in ov], lambda: [p for p in sv], "10^4 polygons of 64 points"),
    ]
    return [Case(area="containers", name=name, ours=o, peer=p, peer_name="stock SWIG 4.1.1", size=size, goal=GOAL,
                 tol=None, compare=same) for name, o, p, size in rows]
