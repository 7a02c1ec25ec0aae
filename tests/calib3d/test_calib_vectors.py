"""The camera-model vector and the vector of view-feature maps: elements by
value both ways (owned maps, a dict before the map class is registered),
element proxies of the camera models, refusals and their texts."""
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python

V = "std::vector< std::map< int,zenv::CameraViewFeatures > >"
S = ("std::vector< std::map< int,zenv::CameraViewFeatures,std::less< int >,std::allocator< std::pair< int const,"
     "zenv::CameraViewFeatures > > >,std::allocator< std::map< int,zenv::CameraViewFeatures,std::less< int >,"
     "std::allocator< std::pair< int const,zenv::CameraViewFeatures > > > > > const &")
W = ("std::vector< std::map< int,zenv::CameraViewFeatures,std::less< int >,std::allocator< std::pair< int const,"
     "zenv::CameraViewFeatures > > > > &")


def arg_text(entry, n, t):
    return "in method '%s', argument %d of type '%s'" % (entry, n, t)


@pytest.fixture
def feats():
    return z.new_CameraViewFeatures(), z.new_CameraViewFeatures()


def test_map_elements_cross_by_value(feats):
    f, g = feats
    v = pyzenv.ZnIntCameraViewFeaturesMapVec()
    v.append({2: f, 1: g})
    v.append({})
    m = pyzenv.ZnIntCameraViewFeaturesMap({7: f})
    v.append(m)
    m[8] = g
    e = v[0]
    assert isinstance(e, pyzenv.ZnIntCameraViewFeaturesMap) and list(e.keys()) == [1, 2]
    assert not hasattr(e, "__swig_container") and v[0] is not v[0]
    e[3] = f
    assert list(v[0].keys()) == [1, 2] and list(v[2].keys()) == [7]
    assert [len(x) for x in v] == [2, 0, 1]
    assert isinstance(v.front(), pyzenv.ZnIntCameraViewFeaturesMap) and len(v.back()) == 1
    last = v.pop()
    assert len(v) == 2 and list(last.keys()) == [7]
    w = pyzenv.ZnIntCameraViewFeaturesMapVec(2, {1: f})
    assert [list(x.keys()) for x in w] == [[1], [1]]
    assert [len(x) for x in pyzenv.ZnIntCameraViewFeaturesMapVec(3)] == [0, 0, 0]
    assert len(pyzenv.ZnIntCameraViewFeaturesMapVec([{}, m])) == 2
    w = pyzenv.ZnIntCameraViewFeaturesMapVec(4)
    w[1:3] = [{}, {}, {}]
    assert len(w) == 5


@pytest.mark.parametrize("value", ["pairs", "feature", "wide_key", "str_key", "none_value"])
def test_refused_elements(feats, value):
    f, _ = feats
    bad = {"pairs": [(1, f)], "feature": f, "wide_key": {2 ** 31: f}, "str_key": {"a": f},
           "none_value": {1: None}}[value]
    v = pyzenv.ZnIntCameraViewFeaturesMapVec()
    with pytest.raises(TypeError) as e:
        v.append(bad)
    assert str(e.value) == arg_text("ZnIntCameraViewFeaturesMapVec_append", 2, V + "::value_type const &")
    assert len(v) == 0


def test_refusal_texts_behind_dispatchers(feats):
    f, _ = feats
    v = pyzenv.ZnIntCameraViewFeaturesMapVec(2)
    with pytest.raises(ValueError) as e:
        v.append(None)
    assert str(e.value) == "invalid null reference " + arg_text("ZnIntCameraViewFeaturesMapVec_append", 2,
                                                                V + "::value_type const &")
    with pytest.raises(TypeError, match="^Wrong number or type of arguments for overloaded function "
                                        "'ZnIntCameraViewFeaturesMapVec___setitem__'"):
        v[0] = {2 ** 31: f}
    with pytest.raises(TypeError) as e:
        v[0] = {1: None}
    assert str(e.value) == arg_text("ZnIntCameraViewFeaturesMapVec___setitem__", 3, V + "::value_type const &")
    with pytest.raises(ValueError) as e:
        v[0] = None
    assert str(e.value) == "invalid null reference " + arg_text("ZnIntCameraViewFeaturesMapVec___setitem__", 3,
                                                                V + "::value_type const &")
    with pytest.raises(ValueError) as e:
        v.insert(v.begin(), None)
    assert str(e.value) == "invalid null reference " + arg_text("ZnIntCameraViewFeaturesMapVec_insert", 3,
                                                                V + "::value_type const &")
    with pytest.raises(TypeError, match="^Wrong number or type of arguments for overloaded function "
                                        "'new_ZnIntCameraViewFeaturesMapVec'"):
        pyzenv.ZnIntCameraViewFeaturesMapVec({1: f})
    with pytest.raises(TypeError) as e:
        v[0:1] = [None]
    assert str(e.value) == arg_text("ZnIntCameraViewFeaturesMapVec___setitem__", 3, S)
    with pytest.raises(TypeError) as e:
        v.swap([])
    assert str(e.value) == arg_text("ZnIntCameraViewFeaturesMapVec_swap", 2, W)
    assert len(v) == 2


def test_dict_elements_before_the_map_class_is_registered():
    code = """
import _pyzenv as z
v = z.new_ZnIntCameraViewFeaturesMapVec(1)
z.ZnIntCameraViewFeaturesMapVec___setitem__(v, 0, {3: z.new_CameraViewFeatures(), 1: z.new_CameraViewFeatures()})
e = z.ZnIntCameraViewFeaturesMapVec___getitem__(v, 0)
print(type(e).__name__, list(e), "CameraViewFeatures" in repr(e[1]))
"""
    rc, out, err = run_python(code)
    assert rc == 0, err
    assert out.split() == ["dict", "[1,", "3]", "True"]


def test_camera_model_vector_elements():
    v = pyzenv.ZnCameraModelVec(2)
    assert len(v) == 2 and v[0].__swig_container is v
    z.Pose3DRT_translate(z.CameraModel_get_camera_pose(v[0]), 1, 2, 3)
    assert z.Pose3DRT_get_translation(z.CameraModel_get_camera_pose(v[0])).rows == 3
    m = z.new_CameraModel(z.new_CameraIntrinParamNoneLinear(10, 20), "cam")
    v.append(m)
    z.delete_CameraModel(m)
    iv = pyzenv.ZnVec2i()
    z.CameraIntrinParamNoneLinear_get_size(z.CameraModel_get_camera_param(v[2]), iv(0), iv(1))
    assert (iv[0], iv[1]) == (10, 20)
    v[0] = v[0]
    popped = v.pop()
    assert isinstance(popped, pyzenv.CameraModel) and not hasattr(popped, "__swig_container")
    v.resize(1)
    assert len(v) == 1
    for bad in (z.new_CameraModelPack(), 1, pyzenv.ZnCameraModelVec()):
        with pytest.raises(TypeError) as e:
            v.append(bad)
        assert str(e.value) == arg_text("ZnCameraModelVec_append", 2, "std::vector< zenv::CameraModel >::value_type "
                                        "const &")
    with pytest.raises(ValueError):
        v.append(None)
    with pytest.raises(TypeError) as e:
        pyzenv.ZnCameraModelVec([None])
    assert str(e.value) == arg_text("new_ZnCameraModelVec", 1, "std::vector< zenv::CameraModel > const &")
    v.clear()
    with pytest.raises(IndexError, match="pop from empty container"):
        v.pop()
