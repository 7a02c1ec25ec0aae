"""WKT reading against Shapely: geometry_read_wkt of a point, a 1,000-vertex
polygon and a 10,000-vertex polygon with holes, and shapely.from_wkt of the
same text. Every number is a multiple of 1/4 below 2^20, exact in float32
and in double, so both readers give the same vertices, compared before
timing. One thread; goal: at least as fast as Shapely per call."""
import math

from case import Case


def _ring(n, r, cx, cy):
    return [(round(4 * (cx + r * math.cos(2 * math.pi * i / n))) / 4,
             round(4 * (cy + r * math.sin(2 * math.pi * i / n))) / 4) for i in range(n)]


def _ring_text(points):
    closed = points + points[:1]
    return "(" + ",".join("%r %r" % p for p in closed) + ")"


def _polygon_text(outer, holes):
    return "POLYGON(" + ",".join(_ring_text(r) for r in [outer] + holes) + ")"


def _ours_rings(poly):
    return [[(p.x, p.y) for p in ring] for ring in [poly.outer] + list(poly.inners)]


def _peer_rings(poly):
    return [[tuple(c) for c in ring.coords] for ring in [poly.exterior] + list(poly.interiors)]


def _same_polygon(ours, peer):
    a, b = _ours_rings(ours), _peer_rings(peer)
    return None if a == b else "vertices differ: %r against %r" % ([len(r) for r in a], [len(r) for r in b])


def _same_point(ours, peer):
    return None if (ours.x, ours.y) == (peer.x, peer.y) else "points differ"


def cases():
    import shapely

    import _pyzenv
    import pyzenv

    peer_name = "shapely %s (GEOS %s), shapely.from_wkt" % (shapely.__version__, shapely.geos_version_string)

    def read(text, cls):
        def ours():
            g = cls()
            _pyzenv.geometry_read_wkt(text, g)
            return g
        return ours

    point = "POINT(1234.25 -17.5)"
    plain = _polygon_text(_ring(999, 400, 500, 500), [])
    holes = [_ring(500, 40, 500 + 200 * math.cos(k * math.pi / 2), 500 + 200 * math.sin(k * math.pi / 2))
             for k in range(4)]
    holed = _polygon_text(_ring(7995, 800, 500, 500), holes)
    rows = [Case(area="wkt", name="geometry_read_wkt, a point", ours=read(point, pyzenv.Point2f),
                 peer=lambda: shapely.from_wkt(point), peer_name=peer_name, size="1 point",
                 compare=_same_point, goal=1.0)]
    for text, size in ((plain, "1,000 vertices"), (holed, "10,000 vertices, 4 holes")):
        rows.append(Case(area="wkt", name="geometry_read_wkt, a polygon", ours=read(text, pyzenv.Polygon2f),
                         peer=lambda t=text: shapely.from_wkt(t), peer_name=peer_name, size=size,
                         compare=_same_polygon, goal=1.0))
    return rows
