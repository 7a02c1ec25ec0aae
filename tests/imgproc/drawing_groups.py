"""The overload groups of the drawing functions, one table from which the
tests derive the prototype lists, the argument counts and the default values
each shorter form stands for."""

SCALAR = "zenv::Scalar const &"
MARKER = "zenv::MarkerType"
LINE = "zenv::LineType"
RADIAN = "lumenfold::geometry::Radian const &"
CONTOURS = ("std::vector< std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > >,"
            "std::allocator< std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > > > >"
            " const &")


def geo(name):
    return "lumenfold::geometry::%s const &" % name


# (the class that tells the group apart, parameter types after the first,
# defaults of the trailing parameters in order)
MARKER_TAIL = [SCALAR, MARKER, "int", "int", LINE, "float"]
MARKER_DEFAULTS = [-1, 9, 1, 8, 1.0]
SHAPE_TAIL = [SCALAR, "int", LINE, "float"]
SHAPE_DEFAULTS = [1, 8, 1.0]
STRING = "std::string const &"
ANCHOR = "zenv::TextAnchor"
TEXT_DEFAULTS = [1.0, 5, 1, 8, 1.0, 0]


def shape_group(name):
    return (name, [geo(name)] + SHAPE_TAIL, SHAPE_DEFAULTS)


DRAW = ([("Point2i", [geo("Point2i")] + MARKER_TAIL, MARKER_DEFAULTS),
         ("Point2f", [geo("Point2f")] + MARKER_TAIL, MARKER_DEFAULTS)]
        + [shape_group(n) for n in ("Line2f", "Segment2i", "Segment2f", "Ray2i", "Ray2f", "LineString2i",
                                    "LineString2f", "Ring2i", "Ring2f", "Polygon2i", "Polygon2f", "Rect2i", "Rect2f",
                                    "RotateRect2i", "RotateRect2f")]
        + [("Ellipse2f", [geo("Ellipse2f"), RADIAN, RADIAN] + SHAPE_TAIL, SHAPE_DEFAULTS)]
        + [shape_group(n) for n in ("Circle2i", "Circle2f", "Arc2f")]
        + [("MultiPoint2i", [geo("MultiPoint2i")] + MARKER_TAIL, MARKER_DEFAULTS),
           ("MultiPoint2f", [geo("MultiPoint2f")] + MARKER_TAIL, MARKER_DEFAULTS),
           ("MultiPolygon2i", [geo("MultiPolygon2i"), SCALAR, "bool", "int", LINE, "float"], [False] + SHAPE_DEFAULTS)]
        + [shape_group(n) for n in ("MultiPolygon2f", "MultiLineString2f", "MultiLineString2i")]
        + [("Point2iVecVec", [CONTOURS] + SHAPE_TAIL, SHAPE_DEFAULTS)]
        + [("text " + p, [STRING, geo(p), SCALAR, "double", "int", "int", LINE, "float", ANCHOR], TEXT_DEFAULTS)
           for p in ("Point2i", "Point2f")])

DRAW_ELLIPSE = [
    ("ZnPoint", ["zenv::Point const &", "zenv::Size const &", RADIAN, RADIAN, RADIAN, SCALAR, "int", LINE, "int",
                 "float"], [1, 8, 0, 1.0]),
    ("RotateRect2i", [geo("RotateRect2i")] + SHAPE_TAIL, SHAPE_DEFAULTS),
    ("RotateRect2f", [geo("RotateRect2f")] + SHAPE_TAIL, SHAPE_DEFAULTS),
    ("Ellipse2f", [geo("Ellipse2f"), RADIAN, RADIAN] + SHAPE_TAIL, SHAPE_DEFAULTS),
]

DRAW_MARKER = [("ZnPoint", ["zenv::Point", SCALAR, MARKER, "int", "int", LINE, "float"], [0, 20, 1, 8, 1.0])]

DRAW_UTF8 = [("Point2i", [STRING, geo("Point2i"), SCALAR, "int", ANCHOR], [0])]

GET_TEXT_SIZE = [("Point2" + k, [STRING, geo("Point2" + k), "double", "int", "int", ANCHOR], [1.0, 5, 1, 0])
                 for k in ("i", "f")]

GET_TEXT_SIZE_UTF8 = [("Point2i", [STRING, geo("Point2i"), "int", ANCHOR], [0])]

FUNCTIONS = {"draw": DRAW, "draw_ellipse": DRAW_ELLIPSE, "draw_marker": DRAW_MARKER, "draw_utf8": DRAW_UTF8,
             "get_text_size": GET_TEXT_SIZE, "get_text_size_utf8": GET_TEXT_SIZE_UTF8}
# The first parameter: the image, or the size of the extent queries.
FIRST = {"get_text_size": "zenv::Size const &", "get_text_size_utf8": "zenv::Size const &"}


def forms(groups):
    """(group, argument count) for every overload in declaration order."""
    for group in groups:
        _, params, defaults = group
        full = 1 + len(params)
        for count in range(full, full - len(defaults) - 1, -1):
            yield group, count


def prototypes(name):
    first = FIRST.get(name, "zenv::Mat &")
    return ["    zenv::%s(%s)" % (name, ",".join([first] + group[1][:count - 1]))
            for group, count in forms(FUNCTIONS[name])]


def overload_message(name):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join(line + "\n" for line in prototypes(name)))


def max_count(name):
    return max(count for _, count in forms(FUNCTIONS[name]))
