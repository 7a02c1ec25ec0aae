"""The conversion, transform, text, point-arithmetic, operator, matrix and
pose entries, one table: each is in the module and answers a call with too many
arguments as its kind does (an overloaded entry with the "at most" text and
its prototype list, a plain entry with its fixed count, a one-argument entry
through the interpreter, an operator with NotImplemented)."""
import pytest

import _pyzenv as m

# entry -> ("overloaded", largest count) | ("fixed", count) | ("one",) | ("operator",)
OVERLOADED = {"convert": 2, "convert_to_int": 2, "transform_rotate": 2, "transform_scale": 3,
              "transform_translate": 3, "sort_geometry": 7, "geometry_read_wkt": 2, "geometry_to_wkt": 1}
OVERLOADED.update({"get_rotate_transform": 2, "get_scale_transform": 3, "geometry_matrix3f_to_mat": 3})
OVERLOADED.update({"%s_%s" % (op, kind): 2 for op in ("add", "subtract", "multiply", "divide")
                   for kind in ("point", "value")})
ONE = ["wkt_geometry_type", "wkt_geoemtry_type_name", "get_inverse_transform", "get_flip_transform"]
OPERATORS = ["vector2f_eq_point2f", "vector2i_eq_point2i", "vector2f_add_point2f", "vector2i_add_point2i",
             "point2i_add_vector2f", "vector2f_add_point2i", "point2f_minus_point2f", "point2i_minus_point2i",
             "point2i_minus_vector2f", "point2f_minus_Point2i", "float_mutiply_point2f", "int32_mutiply_point2i",
             "float_mutiply_vector2f", "int32_mutiply_vector2i", "point2i_mutiply_float", "float_mutiply_point2i",
             "vector2i_mutiply_float", "float_mutiply_vector2i"]
POSES = {"pose2d_compose": 3, "pose2d_invert": 2, "pose2d_reflect": 4, "pose2d_reflect_local": 3,
         "pose2d_rotate": 4, "pose2d_rotate_local": 3, "pose2d_scale": 5, "pose2d_scale_local": 4,
         "pose2d_slant": 5, "pose2d_slant_local": 4, "pose2d_translate": 4, "pose2d_translate_local": 4}
FIXED = dict(POSES, get_affine_transform=2, get_perspective_transform=2, get_translate_transform=2,
             mat_to_geometry_matrix3f=2)

TABLE = ([(n, "overloaded", k) for n, k in OVERLOADED.items()] + [(n, "one", 1) for n in ONE]
         + [(n, "operator", 2) for n in OPERATORS] + [(n, "fixed", k) for n, k in FIXED.items()])


@pytest.mark.parametrize("name, kind, count", TABLE, ids=[r[0] for r in TABLE])
def test_too_many_arguments(name, kind, count):
    f = getattr(m, name)
    args = [None] * (count + 1)
    if kind == "operator":
        assert f(*args) is NotImplemented
        return
    with pytest.raises(TypeError) as e:
        f(*args)
    text = str(e.value)
    if kind == "overloaded":
        assert text.startswith("%s expected at most %d arguments, got %d\nAdditional information:\n"
                               "Wrong number or type of arguments for overloaded function '%s'.\n"
                               % (name, count, count + 1, name))
    elif kind == "fixed":
        assert text == "%s expected %d arguments, got %d" % (name, count, count + 1)
    else:
        assert "takes exactly one argument" in text
