"""The table of the array operations' forms that the text tests read: for a
function with several forms its largest argument count and its prototype
lines (declaration order); for a function with one form its parameter types.
Later array operations add their rows here."""

IA, OA, IOA = "zenv::InputArray", "zenv::OutputArray", "zenv::InputOutputArray"
MC, MR = "zenv::Mat const &", "zenv::Mat &"
MP = "lumenfold::geometry::MultiPolygon2i const &"
P2I = "lumenfold::geometry::Point2i &"
NT = "zenv::NormTypes"
MV = "std::vector< zenv::Mat,std::allocator< zenv::Mat > >"
BD = "%s,%s,%s,int,%s" % (MC, MC, MR, OA)
CMB = "%s,%s,int,int,int,int,zenv::BorderTypes" % (MC, MR)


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
    # norms, distances, joining, reordering, channels, transforms, the loop
    "norm": (4, _protos("norm", "%s,%s,%s" % (IA, NT, IA), "%s,%s" % (IA, NT), IA, "%s,%s,%s,%s" % (IA, IA, NT, IA),
                        "%s,%s,%s" % (IA, IA, NT), "%s,%s" % (IA, IA))),
    "normalize": (7, _protos("normalize", *["%s,%s%s" % (IA, IOA, tail) for tail in (
        ",double,double,%s,int,%s" % (NT, IA), ",double,double,%s,int" % NT, ",double,double,%s" % NT,
        ",double,double", ",double", "")])),
    "norm_l1": (3, _protos("norm_l1", "float const *,float const *,int", "uchar const *,uchar const *,int")),
    "batch_distance": (10, _protos("batch_distance", *[BD + tail for tail in (
        ",%s,int,%s,int,bool" % (NT, MC), ",%s,int,%s,int" % (NT, MC), ",%s,int,%s" % (NT, MC), ",%s,int" % NT,
        "," + NT, "")])),
    "hconcat": (3, _protos("hconcat", "zenv::Mat const *,int,%s" % MR, "%s,%s,%s" % (MC, MC, MR),
                           "%s const &,%s" % (MV, MR))),
    "vconcat": (3, _protos("vconcat", "zenv::Mat const *,int,%s" % MR, "%s,%s,%s" % (MC, MC, MR),
                           "%s const &,%s" % (MV, MR))),
    "repeat": (4, _protos("repeat", "%s,int,int,%s" % (MC, MR), "%s,int,int" % MC)),
    "copy_make_border": (8, _protos("copy_make_border", CMB + ",zenv::Scalar const &", CMB)),
    "copy_to": (3, _protos("copy_to", "%s,%s,%s" % (IA, OA, MC), "%s,%s" % (IA, OA))),
    "swap": (2, _protos("swap", "", "zenv::MatExpr &,zenv::MatExpr &", "%s,%s" % (MR, MR))),
    "reduce": (5, _protos("reduce", "%s,%s,int,zenv::ReduceTypes,int" % (MC, MR), "%s,%s,int,zenv::ReduceTypes"
                          % (MC, MR))),
    "mix_channels": (6, _protos("mix_channels", "zenv::Mat const *,size_t,zenv::Mat *,size_t,int const *,size_t",
                                "%s const &,%s &,std::vector< int,std::allocator< int > > const &" % (MV, MV))),
    "convert_scale_abs": (4, _protos("convert_scale_abs", "%s,%s,double,double" % (MC, MR), "%s,%s,double" % (MC, MR),
                                     "%s,%s" % (MC, MR))),
    "cart_to_polar": (5, _protos("cart_to_polar", "%s,%s,%s,%s,bool" % (MC, MC, MR, MR), "%s,%s,%s,%s"
                                 % (MC, MC, MR, MR))),
    "polar_to_cart": (5, _protos("polar_to_cart", "%s,%s,%s,%s,bool" % (MC, MC, MR, MR), "%s,%s,%s,%s"
                                 % (MC, MC, MR, MR))),
    "phase": (4, _protos("phase", "%s,%s,%s,bool" % (MC, MC, MR), "%s,%s,%s" % (MC, MC, MR))),
    "parallel_for_": (3, _protos("parallel_for_", "zenv::Range const &,zenv::ParallelLoopBody const &,double",
                                 "zenv::Range const &,zenv::ParallelLoopBody const &")),
    "scalar_to_raw_data": (4, _protos("scalar_to_raw_data", "zenv::Scalar const &,void *,int,int",
                                      "zenv::Scalar const &,void *,int")),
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
    "norm_l2_sqr": ["float const *", "float const *", "int"],
    "border_interpolate": ["int", "int", "zenv::BorderTypes"],
    "transpose": [MC, MR],
    "flip": [MC, MR, "zenv::FlipFlags"],
    "vertical_rotate": [MC, MR, "zenv::VerticalRotateFlags"],
    "sort": [IA, OA, "zenv::SortFlags"],
    "sort_idx": [IA, OA, "zenv::SortFlags"],
    "merge": [MV + " const &", MR],
    "split": [MC, MV + " &"],
    "extract_channel": [MC, MR, "int"],
    "insert_channel": [MC, MR, "int"],
    "transform": [MC, MR, MC],
    "perspective_transform": [MC, MR, MC],
    "lut": [MC, MC, MR],
    "magnitude": [MC, MC, MR],
}

# Entries that take their single argument directly.
METH_O = {"count_non_zero"}


def no_match_text(name):
    lines = "".join("    %s\n" % p for p in OVERLOADED[name][1])
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n%s" % (name, lines))


def is_reference(ptype):
    return ptype.endswith("&") or ptype in (IA, OA, IOA)
