"""Names, texts and conversions shared by the small-vector and small-matrix
tests."""

IMPL = "core/impl/types.impl"

# letter -> (element type in full, element name in the class texts)
VEC_TYPES = {
    "b": ("unsigned char", "uchar"),
    "c": ("char", "char"),
    "s": ("short", "short"),
    "w": ("unsigned short", "ushort"),
    "i": ("int", "int"),
    "f": ("float", "float"),
    "d": ("double", "double"),
}
VEC_CLASSES = ["ZnVec%d%s" % (n, t) for t in VEC_TYPES for n in range(1, 5)]
MATX_CLASSES = ["ZnMatx%d1%s" % (m, t) for t in "df" for m in range(1, 5)]


def vec_info(name):
    """(n, letter, element type in full, element name in class texts)."""
    n, letter = int(name[5]), name[6]
    full, short = VEC_TYPES[letter]
    return n, letter, full, short


def matx_info(name):
    """(m, element type) of a ZnMatx class."""
    return int(name[6]), {"f": "float", "d": "double"}[name[8]]


def char_of(x):
    """How a char element of value x reads from Python."""
    return chr(x) if x >= 0 else chr(0xDC00 + (x & 0xFF))


def values(v, n):
    """The elements of a vector as numbers (char elements as their values)."""
    out = []
    for i in range(n):
        x = v[i]
        if isinstance(x, str):
            code = ord(x)
            x = code - 0xDD00 if code >= 0xDC80 else code
        out.append(x)
    return out


def matx_values(mat):
    """The elements of a column matrix, read through its `val`."""
    import pyzenv
    m, t = int(type(mat).__name__[6]), type(mat).__name__[8]
    return values(getattr(pyzenv, "ZnVec%d%s" % (m, t))(mat.val), m)


def overload_text(entry, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n" % entry
            + "".join("    %s\n" % p for p in prototypes))


def count_text(entry, most, got, prototypes):
    return ("%s expected at most %d arguments, got %d\nAdditional information:\n" % (entry, most, got)
            + overload_text(entry, prototypes))


def vec_prototypes(name):
    n, _, full, short = vec_info(name)
    cls = "zenv::Vec< %s,%d >::Vec" % (short, n)
    counts = list(range(1, 11)) + [14]
    matx = "zenv::Matx< %s,%d,1 > const &" % (full, n)
    return ([cls + "()"] + [cls + "(%s)" % ",".join([full] * k) for k in counts] +
            [cls + "(%s const *)" % full,
             cls + "(std::initializer_list< %s >)" % full,
             cls + "(zenv::Vec< %s,%d > const &)" % (full, n),
             cls + "(%s,%s,zenv::Matx_AddOp)" % (matx, matx),
             cls + "(%s,%s,zenv::Matx_SubOp)" % (matx, matx)])


def matx_prototypes(name):
    m, t = matx_info(name)
    cls = "zenv::Matx< %s,%d,1 >::Matx" % (t, m)
    own = "zenv::Matx< %s,%d,1 > const &" % (t, m)
    counts = list(range(1, 11)) + [12, 14, 16]
    return ([cls + "()"] + [cls + "(%s)" % ",".join([t] * k) for k in counts] +
            [cls + "(%s const *)" % t, cls + "(std::initializer_list< %s >)" % t] +
            [cls + "(%s,%s,zenv::Matx_%s)" % (own, own, op) for op in ("AddOp", "SubOp", "MulOp", "DivOp")] +
            [cls + "(zenv::Matx< %s,1,%d > const &,zenv::Matx_TOp)" % (t, m)])
