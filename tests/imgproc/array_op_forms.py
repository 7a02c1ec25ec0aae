"""The table of the array operations' forms that the text tests read: for a
function with several forms its largest argument count and its prototype
lines (declaration order); for a function with one form its parameter types.
Later array operations add their rows here."""

IA, OA, IOA = "zenv::InputArray", "zenv::OutputArray", "zenv::InputOutputArray"
MC, MR = "zenv::Mat const &", "zenv::Mat &"
MP = "lumenfold::geometry::MultiPolygon2i const &"
P2I = "lumenfold::geometry::Point2i &"


def _protos(name, *params):
    return ["zenv::%s(%s)" % (name, p) for p in params]


# name -> (largest argument count, prototype lines)
OVERLOADED = {
    "add": (5, _protos("add", "%s,%s,%s,%s,int" % (IA, IA, OA, IA), "%s,%s,%s,%s" % (IA, IA, OA, IA),
                       "%s,%s,%s" % (IA, IA, OA))),
    "subtract": (5, _protos("subtract", "%s,%s,%s,%s,int" % (IA, IA, OA, IA), "%s,%s,%s,%s" % (IA, IA, OA, IA),
                            "%s,%s,%s" % (IA, IA, OA))),
    "multiply": (5, _protos("multiply", "%s,%s,%s,double,int" % (IA, IA, OA), "%s,%s,%s,double" % (IA, IA, OA),
                            "%s,%s,%s" % (IA, IA, OA))),
    "divide": (5, _protos("divide", "%s,%s,%s,double,int" % (IA, IA, OA), "%s,%s,%s,double" % (IA, IA, OA),
                          "%s,%s,%s" % (IA, IA, OA), "double,%s,%s,int" % (IA, OA), "double,%s,%s" % (IA, OA))),
    "add_weighted": (7, _protos("add_weighted", "%s,double,%s,double,double,%s,int" % (MC, MC, MR),
                                "%s,double,%s,double,double,%s" % (MC, MC, MR))),
    "sqrt": (2, _protos("sqrt", "", "%s,%s" % (MC, MR))),
    "pow": (3, _protos("pow", "", "%s,double,%s" % (MC, MR))),
    "exp": (2, _protos("exp", "", "%s,%s" % (MC, MR))),
    "log": (2, _protos("log", "", "%s,%s" % (MC, MR))),
    "abs": (1, _protos("abs", "schar", "short", "uchar", "ushort", "unsigned int", "uint64", "",
                       MC, "zenv::MatExpr const &")),
    "min": (3, _protos("min", "", "%s,%s" % (MC, MC), "%s,double" % MC, "double,%s" % MC,
                       "%s,%s,%s" % (IA, IA, OA), "%s,%s,%s" % (MC, MC, MR))),
    "max": (3, _protos("max", "", "%s,%s" % (MC, MC), "%s,double" % MC, "double,%s" % MC,
                       "%s,%s,%s" % (IA, IA, OA), "%s,%s,%s" % (MC, MC, MR))),
    "bitwise_and": (4, _protos("bitwise_and", "%s,%s,%s,%s" % (IA, IA, OA, IA), "%s,%s,%s" % (IA, IA, OA))),
    "bitwise_or": (4, _protos("bitwise_or", "%s,%s,%s,%s" % (IA, IA, OA, IA), "%s,%s,%s" % (IA, IA, OA))),
    "bitwise_xor": (4, _protos("bitwise_xor", "%s,%s,%s,%s" % (IA, IA, OA, IA), "%s,%s,%s" % (IA, IA, OA))),
    "bitwise_not": (3, _protos("bitwise_not", "%s,%s,%s" % (IA, OA, IA), "%s,%s" % (IA, OA))),
    "check_range": (5, _protos("check_range", "%s,bool,zenv::Point *,double,double" % MC,
                               "%s,bool,zenv::Point *,double" % MC, "%s,bool,zenv::Point *" % MC, "%s,bool" % MC,
                               MC, "%s,bool,%s,double,double" % (MC, P2I), "%s,bool,%s,double" % (MC, P2I),
                               "%s,bool,%s" % (MC, P2I))),
    "patch_nans": (2, _protos("patch_nans", "%s,double" % MR, MR)),
    "sum": (2, _protos("sum", "%s,%s" % (MC, MC), MC, "%s,%s" % (MC, MP))),
    "mean": (2, _protos("mean", "%s,%s" % (MC, MC), MC, "%s,%s" % (MC, MP))),
    "mean_std_dev": (4, _protos("mean_std_dev", "%s,%s,%s,%s" % (MC, MR, MR, MC), "%s,%s,%s" % (MC, MR, MR),
                                "%s,zenv::Scalar &,zenv::Scalar &,%s" % (MC, MC), "%s,zenv::Scalar &,zenv::Scalar &" % MC,
                                "%s,zenv::Scalar &,zenv::Scalar &,%s" % (MC, MP))),
    "min_max_loc": (6, _protos("min_max_loc", "%s,double *,double *,zenv::Point *,zenv::Point *,%s" % (MC, MC),
                               "%s,double *,double *,zenv::Point *,zenv::Point *" % MC,
                               "%s,double *,double *,zenv::Point *" % MC, "%s,double *,double *" % MC,
                               "%s,double *" % MC, "%s,double &,double &,%s,%s,%s" % (MC, P2I, P2I, MC),
                               "%s,double &,double &,%s,%s" % (MC, P2I, P2I),
                               "%s,double &,double &,%s,%s,%s" % (MC, P2I, P2I, MP))),
    "min_max_idx": (6, _protos("min_max_idx", "%s,double *,double *,int *,int *,%s" % (MC, MC),
                               "%s,double *,double *,int *,int *" % MC, "%s,double *,double *,int *" % MC,
                               "%s,double *,double *" % MC, "%s,double *" % MC)),
}

# name -> parameter types of the one form (reference types also have the
# null-reference text).
ONE_FORM = {
    "scale_add": [MC, "double", MC, MR],
    "absdiff": [IA, IA, OA],
    "compare": [IA, IA, OA, "zenv::CmpTypes"],
    "in_range": [IA, IA, IA, OA],
    "count_non_zero": [MC],
    "find_non_zero": [MC, MR],
}

# Entries that take their single argument directly.
METH_O = {"count_non_zero"}


def no_match_text(name):
    lines = "".join("    %s\n" % p for p in OVERLOADED[name][1])
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n%s" % (name, lines))


def is_reference(ptype):
    return ptype.endswith("&") or ptype in (IA, OA, IOA)
