"""Lifetime cases of code reading, each in a fresh interpreter: None as self
for every class (shared-pointer ones too), use after delete, record views
after their container grew or their record went, the holders' release, an
upright 1-D code (which stops the process in the symbology library's
multi-symbol scan)."""
import pytest

from tests.helpers import TEST_EXT, ROOT, run_python

CLASSES = ["BarcodeReader", "BarDecodeParam", "BarDecodeParamCode128", "BarDecodeParamCode39", "BarDecodeParamCode93",
           "BarDecodeParamEAN13", "BarDecodeParamEAN8", "BarDecodeParamUPCA", "BarDecodeParamUPCE", "BarcodeResult",
           "ZnvBarcodeReader", "Code2DDecoderBase", "DMCodeDecoder", "QRCodeDecoder", "ZnvCode2DDecoder",
           "Code2DResult", "Code2DDecoderParameter", "ECB", "ZnBarcodeResultVec", "ZnCode2DResultVec"]

NONE_AS_SELF = r"""
import _pyzenv as m, pyzenv
bad = []
for cls in %r:
    for name in [k for k in vars(m) if (k.startswith(cls + "_") or k == "delete_" + cls)
                 and not k.endswith(("_swiginit", "_swigregister"))]:
        f = getattr(m, name)
        quiet = name.startswith("delete_") or name.endswith(("_set", "_get_allocator"))
        for args in ((None,), (None, 0), (None, 0, 0), (None, 0, 0, 0)):
            try:
                r = f(*args)
            except TypeError as e:
                if "argument 1 of type" in str(e) and not quiet:
                    break
                continue
            except Exception as e:
                continue
            if not quiet:
                bad.append((name, args))
            break
print(bad)
""" % CLASSES


def test_none_as_self_of_every_entry():
    code, out, err = run_python(NONE_AS_SELF)
    assert code == 0, err
    assert out.strip() == "[]"


USE_AFTER_DELETE = r"""
import _pyzenv as m, pyzenv
cases = [
    (pyzenv.BarcodeReader, "BarcodeReader_get_num_scanlines", "zenv::BarcodeReader *"),
    (pyzenv.BarDecodeParamCode39, "BarDecodeParamCode39_full_ascii_get", "zenv::BarDecodeParamCode39 *"),
    (pyzenv.BarDecodeParamEAN8, "BarDecodeParam_type_get", "zenv::BarDecodeParam *"),
    (pyzenv.BarcodeResult, "BarcodeResult_score_get", "zenv::BarcodeResult *"),
    (pyzenv.ZnvBarcodeReader, "ZnvBarcodeReader_get_barcode_type", "zenv::ZnvBarcodeReader const *"),
    (pyzenv.QRCodeDecoder, "Code2DDecoderBase_get_time_limit", "zenv::Code2DDecoderBase const *"),
    (pyzenv.DMCodeDecoder, "Code2DDecoderBase_get_polarity", "zenv::Code2DDecoderBase const *"),
    (pyzenv.ZnvCode2DDecoder, "ZnvCode2DDecoder_get_time_limit", "zenv::ZnvCode2DDecoder const *"),
    (pyzenv.Code2DResult, "Code2DResult_valid_get", "zenv::Code2DResult *"),
    (pyzenv.Code2DDecoderParameter, "Code2DDecoderParameter_version_get", "zenv::Code2DDecoderParameter *"),
    (pyzenv.ECB, "ECB_p_value_get", "zenv::ECB *"),
]
for cls, entry, t in cases:
    o = cls()
    getattr(m, "delete_" + cls.__name__)(o)
    getattr(m, "delete_" + cls.__name__)(o)   # a second delete frees nothing
    try:
        getattr(m, entry)(o)
    except TypeError as e:
        assert str(e) == "in method '%s', argument 1 of type '%s'" % (entry, t), str(e)
    else:
        raise AssertionError(entry)
# a base delete of a QR decoder destroys it
q = pyzenv.QRCodeDecoder()
m.delete_Code2DDecoderBase(q)
assert not q.thisown
# holders: the reader keeps the object after the proxy's holder went, and
# the last holder destroys it (watched through a weak view of a copy)
rd = pyzenv.BarcodeReader()
p = pyzenv.BarDecodeParamCode39()
p.full_ascii = True
rd.set_decode_param(p)
m.delete_BarDecodeParamCode39(p)
del p
import gc; gc.collect()
assert rd.get_decode_param(pyzenv.kBarTypeCode39).type == pyzenv.kBarTypeCode39
rd.set_decode_param(pyzenv.BarDecodeParamCode39())
del rd
gc.collect()
print("ok")
"""


def test_use_after_delete():
    code, out, err = run_python(USE_AFTER_DELETE)
    assert code == 0, err
    assert out.strip() == "ok"


VIEWS = r"""
import sys
sys.path.insert(0, %r)
import _zntest, pyzenv
v = pyzenv.ZnBarcodeResultVec()
r = pyzenv.BarcodeResult()
r.code_string = "first"
v.append(r)
elem = v[0]
region = elem.region
region.center = pyzenv.Point2f(3, 4)
for k in range(200):
    v.append(r)   # the storage moves: the views become owned copies
assert elem.code_string == "first" and (region.center.x, region.center.y) == (3, 4)
region.center = pyzenv.Point2f(7, 7)
assert v[0].region.center.x == 3   # no longer the element
c = pyzenv.ZnCode2DResultVec(1)
b = c[0].boundary
raw = c[0].raw_result
rng = pyzenv.Code2DDecoderParameter().module_width_range
c.resize(500)
b.push_back(pyzenv.Point2f(1, 1))
assert len(b) == 1 and len(c[0].boundary) == 0
assert bytes(_zntest.number_vector_values(raw)) == b""
assert rng.start == -1
# views of a record that goes
res = pyzenv.BarcodeResult()
reg = res.region
del res
import gc; gc.collect()
assert reg.size.w == 0
del v, c, b, raw, reg, elem, region
gc.collect()
print("ok")
""" % TEST_EXT


def test_record_views_after_their_container_grew():
    code, out, err = run_python(VIEWS)
    assert code == 0, err
    assert out.strip() == "ok"


UPRIGHT = r"""
import sys
sys.path.insert(0, %r)
sys.path.insert(0, %r)
from tests.inspection.codes_helpers import symbol, scene, place, to_mat
import pyzenv
keep = []
img = place(scene(), symbol("Code128", "upright", height=60), 320, 240, 0)
out = pyzenv.ZnBarcodeResultVec()
assert pyzenv.BarcodeReader().detect_and_decode(to_mat(img, keep), out, False)
print(out[0].code_string)
"""


def test_an_upright_code_does_not_stop_the_process():
    code, out, err = run_python(UPRIGHT % (ROOT, TEST_EXT))
    assert code == 0, err
    assert out.strip() == "upright"
