"""Point features: PointFeat and PointFeatArraySet with their defaults,
member views and copies, the chain records as opaque elements, and the
containers' element rules (the family's entries and texts are covered for
every row of containers/instances.i by tests/containers)."""
import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import run_python


def feature(score=1.0, x=0.0):
    f = pyzenv.PointFeat()
    f.score = score
    f.pt.x = x
    return f


def test_new_feature_defaults():
    f = pyzenv.PointFeat()
    assert (f.pt.x, f.pt.y, f.angle, f.magnitude, f.weight, f.score) == (0.0, 0.0, 0.0, -1.0, 1.0, 1.0)
    assert f.is_mod_180 is False and (f.size.width, f.size.height) == (0.0, 0.0) and f.pyr_level == 0
    s = pyzenv.PointFeatArraySet()
    assert len(s.point_features) == 0 and len(s.chains_info) == 0


def test_member_views_write_the_feature_and_setters_copy():
    f = pyzenv.PointFeat()
    f.pt.x = 3.5
    f.size.width = 2.0
    assert f.pt.x == 3.5 and f.size.width == 2.0
    p = pyzenv.Point2f(1, 2)
    f.pt = p
    p.x = 9
    assert (f.pt.x, f.pt.y) == (1.0, 2.0)
    sz = pyzenv.ZnSize2d(4, 5)
    f.size = sz
    sz.width = 0
    assert (f.size.width, f.size.height) == (4.0, 5.0)


@pytest.mark.parametrize("entry, value, exc", [
    ("PointFeat_pyr_level_set", 2**31, OverflowError),
    ("PointFeat_is_mod_180_set", 1, TypeError),
    ("PointFeat_pt_set", pyzenv.ZnPoint2f(1, 2), TypeError),
    ("PointFeat_size_set", pyzenv.ZnSize2f(1, 2), TypeError),
    ("PointFeat_pt_set", None, ValueError),
])
def test_feature_setters_refuse(entry, value, exc):
    with pytest.raises(exc, match="in method '%s', argument 2" % entry):
        getattr(z, entry)(pyzenv.PointFeat(), value)


def test_set_members_copy_and_views_write_through():
    s = pyzenv.PointFeatArraySet()
    v = pyzenv.ZnPointFeatVecVec()
    v.append([feature(2.0)])
    s.point_features = v
    v.append([feature(3.0)])
    assert len(s.point_features) == 1
    s.point_features.append((feature(4.0), feature(5.0)))
    assert len(s.point_features) == 2 and [f.score for f in s.point_features[1]] == [4.0, 5.0]
    c = pyzenv.ZnChainInfoVec(3)
    s.chains_info = c
    c.resize(5)
    assert len(s.chains_info) == 3
    with pytest.raises(TypeError, match="argument 2 of type 'std::vector< std::vector< zenv::PointFeat"):
        z.PointFeatArraySet_point_features_set(s, [[feature()]])
    with pytest.raises(TypeError, match="argument 2 of type 'std::vector< zenv::PointFeatArraySet::ChainInfo"):
        z.PointFeatArraySet_chains_info_set(s, pyzenv.ZnPointFeatVec())


def test_chain_records_are_opaque_bytes():
    c = pyzenv.ZnChainInfoVec(3)
    e = c[0]
    assert "std::vector< zenv::PointFeatArraySet::ChainInfo >::value_type *" in repr(e)
    with pytest.raises(AttributeError):
        e.flags = 1
    c.append(e)
    d = pyzenv.ZnChainInfoVec(list(c))
    assert len(d) == 4 and type(d.pop()).__name__ == "SwigPyObject"
    with pytest.raises(TypeError, match="argument 2 of type 'std::vector< zenv::PointFeatArraySet::ChainInfo >::value_type const &'"):
        c.append(1)
    with pytest.raises(ValueError, match="invalid null reference in method 'ZnChainInfoVec_append'"):
        c.append(None)
    with pytest.raises(TypeError, match="in method 'new_ZnChainInfoVec', argument 1 of type"):
        pyzenv.ZnChainInfoVec([e, None])


def test_feature_vector_elements():
    v = pyzenv.ZnPointFeatVec(3)
    assert v[1].magnitude == -1.0 and len(pyzenv.ZnPointFeatVec(True)) == 1
    v[0].score = 2.0
    assert v[0].score == 2.0 and v[-3].score == 2.0
    w = pyzenv.ZnPointFeatVecVec(2)
    assert w[0] == ()
    w.append(v)
    first = w[2][0]
    first.score = 7.0
    assert w[2][0].score == 2.0
    with pytest.raises(ValueError, match="invalid null reference in method 'ZnPointFeatVecVec_insert', argument 3"):
        w.insert(w.begin(), None)
    with pytest.raises(TypeError, match="Wrong number or type of arguments for overloaded function 'ZnPointFeatVec_insert'"):
        v.insert(v.begin(), None)


LIFETIMES = r"""
import gc
import _pyzenv as m, pyzenv as z
# a feature's member view after its set and vector went away
s = z.PointFeatArraySet()
s.point_features.append([z.PointFeat()])
v = z.ZnPointFeatVec(2)
pt = v[0].pt
pt.x = 4.0
v.resize(1000)
print(pt.x, v[0].pt.x)
ci = s.chains_info
ci.resize(2)
e = ci[0]
ci.resize(10000)
del s, ci
gc.collect()
junk = [z.ZnChainInfoVec(64) for _ in range(50)]
print(type(e).__name__)
pf = z.PointFeatArraySet()
feats = pf.point_features
m.delete_PointFeatArraySet(pf)
feats.append([z.PointFeat()])
print(len(feats))
for name in ("PointFeat_angle_get", "PointFeatArraySet_point_features_get"):
    try:
        getattr(m, name)(None)
    except TypeError as exc:
        print("TypeError")
f = z.PointFeat()
m.delete_PointFeat(f)
try:
    f.angle
except TypeError:
    print("deleted")
"""


def test_views_outlive_their_owners_in_a_subprocess():
    rc, out, err = run_python(LIFETIMES)
    assert rc == 0, err
    assert out.split("\n")[:6] == ["4.0 4.0", "SwigPyObject", "1", "TypeError", "TypeError", "deleted"]
