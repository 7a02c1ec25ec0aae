"""Builders of the sequence, polygon and multi-polygon arguments of the
relation tests, through the Python face those classes have (a ring or line
string from a list of points; a polygon from its outer ring and a ring
vector; a multi-polygon grown through its polygon-vector base)."""
import _pyzenv as m
import pyzenv as g


def point(k, x, y):
    return getattr(g, "Point2" + k)(x, y)


def ring(k, xy):
    return getattr(g, "Ring2" + k)([point(k, x, y) for x, y in xy])


def line_string(k, xy):
    return getattr(g, "LineString2" + k)([point(k, x, y) for x, y in xy])


def polygon_of(k, outer, holes=()):
    """A polygon of ring objects."""
    p = getattr(g, "Polygon2" + k)()
    p.outer = outer
    if holes:
        vec = getattr(g, "Ring2" + k + "Vec")()
        for h in holes:
            vec.push_back(h)
        p.inners = vec
    return p


def polygon(k, outer, *holes):
    """A polygon of coordinate lists."""
    return polygon_of(k, ring(k, outer), [ring(k, h) for h in holes])


def multi_polygon(k, polygons):
    mp = getattr(g, "MultiPolygon2" + k)()
    for p in polygons:
        getattr(m, "Polygon2" + k + "Vec_push_back")(mp, p)
    return mp
