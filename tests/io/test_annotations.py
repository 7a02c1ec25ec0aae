"""Annotation records: KeyPoint, LabelRegion and Label (defaults, float
members, views and copies, maps, texts) and the label text and file."""
import math
import os
import struct

import pytest

import _pyzenv as z
import pyzenv
from tests.io.archive_helpers import buffer_of  # noqa: F401  (the archives' probes, unused here)

P = pyzenv.Point2f


def ring(*pts):
    return pyzenv.Ring2f([P(x, y) for x, y in pts])


def polygon(*pts):
    p = pyzenv.Polygon2f()
    p.outer = ring(*pts)
    return p


def filled_label():
    lab = pyzenv.Label()
    lab.dataset_type = z.Label_kDetection
    lab.img_size.width, lab.img_size.height = 640.0, 480.5
    lab.name = "caf\u00e9 \U0001f600"
    lab.score = 0.1
    r = pyzenv.LabelRegion()
    r.polygon = polygon((0, 0), (10, 0), (10, 5))
    r.polygon.inners = pyzenv.Ring2fVec([ring((1, 1), (2, 1), (2, 2))])
    r.angle, r.score, r.name = 1.25, float("inf"), "r\n\"1\""
    k = pyzenv.KeyPoint()
    k.name = "corner"
    k.point_feat.pt = P(3.5, -1e-30)
    k.point_feat.angle, k.point_feat.pyr_level, k.point_feat.is_mod_180 = 1 / 3, 2, True
    r.key_points.push_back(k)
    lab.regions.push_back(r)
    lab.masks = pyzenv.Polygon2fVec([polygon((0, 0), (1, 0), (0, 1))])
    lab.origin_result = "{\"x\": 1}"
    return lab


def test_defaults():
    k = pyzenv.KeyPoint()
    f = k.point_feat
    assert (f.magnitude, f.weight, f.score, f.angle, f.is_mod_180, f.pyr_level) == (-1.0, 1.0, 1.0, 0.0, False, 0)
    assert (f.size.width, f.size.height, k.name) == (0, 0, "")
    r = pyzenv.LabelRegion()
    assert (r.angle, r.score, len(r.key_points), len(r.polygon.outer), r.name) == (0.0, 0.0, 0, 0, "")
    lab = pyzenv.Label()
    assert (lab.dataset_type, lab.img_size.width, lab.img_size.height, lab.name, lab.score) == (0, 0, 0, "", 0.0)
    assert (len(lab.regions), len(lab.masks), len(lab.hardcases), lab.origin_result) == (0, 0, 0, "")
    assert [getattr(z, "Label_k" + n) for n in ("Unknown", "Segment", "Detection", "Classify", "Location")] == \
        [0, 1, 2, 3, 4]


@pytest.mark.parametrize("setter,value,exc", [
    (z.LabelRegion_score_set, 1e39, OverflowError), (z.LabelRegion_score_set, 10**400, TypeError),
    (z.Label_score_set, 1e39, OverflowError), (z.Label_dataset_type_set, 2**31, OverflowError),
    (z.Label_dataset_type_set, 2.0, TypeError),
])
def test_number_members_refuse(setter, value, exc):
    obj = pyzenv.Label() if setter.__name__.startswith("Label_") else pyzenv.LabelRegion()
    with pytest.raises(exc) as err:
        setter(obj, value)
    assert type(err.value) is exc and "argument 2 of type" in str(err.value)


def test_number_members_store_their_width():
    r = pyzenv.LabelRegion()
    r.angle = 0.1
    assert r.angle == 0.10000000149011612
    r.score = float("inf")
    assert r.score == float("inf")
    lab = pyzenv.Label()
    lab.dataset_type = 7
    assert lab.dataset_type == 7
    lab.dataset_type = True
    assert lab.dataset_type == 1


def test_class_members_are_views_and_setters_copy():
    r = pyzenv.LabelRegion()
    pts = r.key_points
    pts.push_back(pyzenv.KeyPoint())
    assert len(r.key_points) == 1
    v = pyzenv.ZnKeyPointVec([pyzenv.KeyPoint()] * 2)
    r.key_points = v
    v.push_back(pyzenv.KeyPoint())
    assert len(r.key_points) == 2
    k = pyzenv.KeyPoint()
    k.point_feat.angle = 2.0
    assert k.point_feat.angle == 2.0
    f = pyzenv.KeyPoint().point_feat
    k.point_feat = f
    f.angle = 9.0
    assert k.point_feat.angle == 0.0
    lab = pyzenv.Label()
    lab.img_size.width = 640.0
    assert lab.img_size.width == 640.0
    regions = lab.regions
    del lab
    regions.push_back(pyzenv.LabelRegion())  # the view keeps its label alive
    assert len(regions) == 1


def test_maps_copy_from_record_to_record():
    a, b = pyzenv.Label(), pyzenv.KeyPoint()
    assert a.parse_from_data('{"dataset_type":0,"img_size":{"width":0,"height":0},"name":"","score":0,'
                             '"regions":[],"masks":[],"hardcases":[],"origin_result":"","ext_info":{"k":"v"}}')
    b.ext_info = a.ext_info
    r = pyzenv.LabelRegion()
    r.ext_info = b.ext_info
    r.ext_info = r.ext_info
    lab = pyzenv.Label()
    lab.ext_info = r.ext_info
    assert '"ext_info":{"k":"v"}}' in lab.serialize_to_string()
    with pytest.raises(TypeError):
        b.ext_info = {"k": "v"}


def test_masks_take_a_multipolygon():
    lab = pyzenv.Label()
    mp = pyzenv.MultiPolygon2f()
    for _ in range(3):
        mp.push_back(polygon((0, 0), (1, 0), (0, 1)))
    lab.masks = mp
    assert len(lab.masks) == 3
    with pytest.raises(TypeError, match="argument 2 of type 'std::vector< lumenfold::geometry::Polygon2f"):
        lab.masks = polygon((0, 0), (1, 0), (0, 1))


def test_none_records():
    assert z.KeyPoint_point_feat_get(None) is None and z.LabelRegion_polygon_get(None) is None
    assert z.KeyPoint_name_set(None, "x") is None and z.delete_Label(None) is None
    for getter in (z.KeyPoint_name_get, z.LabelRegion_key_points_get, z.Label_regions_get, z.Label_name_get):
        with pytest.raises(TypeError, match="argument 1 of type"):
            getter(None)
    with pytest.raises(ValueError, match="invalid null reference in method 'Label_name_set', argument 2"):
        z.Label_name_set(pyzenv.Label(), None)
    with pytest.raises(TypeError, match="in method 'Label_name_set', argument 2 of type 'std::string const &'"):
        z.Label_name_set(pyzenv.Label(), b"x")


# ---- The label text ----------------------------------------------------------------

def test_label_text_round_trips_bit_for_bit(tmp_path):
    lab = filled_label()
    text = lab.serialize_to_string()
    back = pyzenv.Label()
    assert back.parse_from_data(text) is True
    assert back.serialize_to_string() == text
    assert back.regions[0].key_points[0].point_feat.pt.y == lab.regions[0].key_points[0].point_feat.pt.y
    assert back.score == lab.score and math.isinf(back.regions[0].score)
    assert (back.name, back.regions[0].name) == (lab.name, lab.regions[0].name)
    counted = pyzenv.Label()
    assert counted.parse_from_data(text, len(text.encode()) + 1) is False  # the NUL is no JSON
    assert counted.parse_from_data(text, len(text.encode())) is True
    path = str(tmp_path / "l.json")
    assert lab.save_to_file(path) is True
    from_file = pyzenv.Label()
    assert from_file.parse_from_file(path) is True and from_file.serialize_to_string() == text


def test_nan_payloads_survive():
    lab = pyzenv.Label()
    r = pyzenv.LabelRegion()
    nan = struct.unpack("<f", struct.pack("<I", 0x7FC12345))[0]
    r.angle = nan
    lab.regions.push_back(r)
    back = pyzenv.Label()
    assert back.parse_from_data(lab.serialize_to_string())
    assert struct.pack("<f", back.regions[0].angle) == struct.pack("<I", 0x7FC12345)


@pytest.mark.parametrize("text", [
    "", "{", "[]", "null", '{"dataset_type": 0}',
    lambda t: t.replace('"score":0.1', '"score":"0.1"'),
    lambda t: t.replace('"score":0.1', '"score":1e999999'),
    lambda t: t.replace('"dataset_type":2', '"dataset_type":2.5'),
    lambda t: t.replace('"dataset_type":2', '"dataset_type":4294967296'),
    lambda t: t.replace('"name":"corner"', '"name":5'),
    lambda t: t.replace('"ext_info":{}}', '"ext_info":{},"extra":1}'),
    lambda t: t + " x",
    lambda t: "[" * 100000 + "]" * 100000,
    lambda t: t.replace("corner", "corn\udcffer"),
])
def test_parsing_is_all_or_nothing(text):
    lab = filled_label()
    good = lab.serialize_to_string()
    bad = text(good) if callable(text) else text
    before = lab.serialize_to_string()
    data = bad.encode("utf-8", "surrogateescape")
    if "\udcff" in bad:
        assert lab.parse_from_data(_string_data(data)) is False
    else:
        assert lab.parse_from_data(bad) is False
    assert lab.serialize_to_string() == before


def _string_data(data):
    import sys
    from tests.helpers import TEST_EXT
    sys.path.insert(0, TEST_EXT)
    import _zntest
    return _zntest.string_pointer(data)


def test_parse_overloads_and_texts():
    lab = pyzenv.Label()
    text = ("Wrong number or type of arguments for overloaded function 'Label_parse_from_data'.\n"
            "  Possible C/C++ prototypes are:\n    zenv::extend::Label::parse_from_data(char const *,size_t)\n"
            "    zenv::extend::Label::parse_from_data(std::string const &)\n")
    for args in [(lab,), (lab, "{}", -1), (lab, b"{}")]:
        with pytest.raises(TypeError) as err:
            z.Label_parse_from_data(*args)
        assert str(err.value) == text
    with pytest.raises(TypeError) as err:
        z.Label_parse_from_data(lab, "a", 1, 2)
    assert str(err.value) == ("Label_parse_from_data expected at most 3 arguments, got 4\n"
                              "Additional information:\n" + text)
    with pytest.raises(ValueError, match="invalid null reference in method 'Label_parse_from_data', argument 2"):
        z.Label_parse_from_data(lab, None)
    with pytest.raises(TypeError, match="in method 'Label_parse_from_file', argument 2"):
        z.Label_parse_from_file(lab, b"x")
    with pytest.raises(OSError):
        lab.parse_from_file(os.path.join("no", "such", "label.json"))
