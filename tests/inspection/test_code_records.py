"""The records and parameters of code reading: the decode-parameter family and
its shared holders, BarcodeResult, Code2DResult, Code2DDecoderParameter and
ECB, the readers' settings, the exported inline members."""
import ctypes

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import exported_copy_members
from tests.inspection.codes_helpers import _zntest

PARAMS = [(pyzenv.BarDecodeParamCode128, pyzenv.kBarTypeCode128), (pyzenv.BarDecodeParamCode39, pyzenv.kBarTypeCode39),
          (pyzenv.BarDecodeParamCode93, pyzenv.kBarTypeCode93), (pyzenv.BarDecodeParamEAN13, pyzenv.kBarTypeEAN13),
          (pyzenv.BarDecodeParamEAN8, pyzenv.kBarTypeEAN8), (pyzenv.BarDecodeParamUPCA, pyzenv.kBarTypeUPCA),
          (pyzenv.BarDecodeParamUPCE, pyzenv.kBarTypeUPCE)]


@pytest.mark.parametrize("cls,bar_type", PARAMS + [(pyzenv.BarDecodeParam, pyzenv.kBarTypeNone)])
def test_parameter_defaults(cls, bar_type):
    p = cls()
    assert z.BarDecodeParam_type_get(p) == bar_type
    assert z.BarDecodeParam_enable_quiet_zone_get(p) is True


def test_code39_members():
    p = pyzenv.BarDecodeParamCode39()
    assert (p.check_sum_character, p.full_ascii) == (pyzenv.kBarCheckSumTypeCheckNone, False)
    z.BarDecodeParamCode39_check_sum_character_set(p, pyzenv.kBarCheckSumTypeVerifyAndTransmit)
    assert z.BarDecodeParamCode39_check_sum_character_get(p) == 2
    p.check_sum_character = 7
    assert p.check_sum_character == 7
    p.full_ascii = True
    assert p.full_ascii is True


def test_base_entries_reach_the_subclass_object():
    p = pyzenv.BarDecodeParamEAN8()
    z.BarDecodeParam_enable_quiet_zone_set(p, False)
    assert p.enable_quiet_zone is False
    z.BarDecodeParam_type_set(p, 99)
    assert p.type == 99


def test_reader_keeps_the_object_itself():
    rd = pyzenv.BarcodeReader()
    p = pyzenv.BarDecodeParamCode39()
    assert rd.set_decode_param(p)
    q = rd.get_decode_param(pyzenv.kBarTypeCode39)
    assert type(q) is pyzenv.BarDecodeParam
    q.enable_quiet_zone = False
    assert p.enable_quiet_zone is False  # two proxies of one object
    p.enable_quiet_zone = True
    assert rd.get_decode_param(pyzenv.kBarTypeCode39).enable_quiet_zone is True
    # the object lives on in the reader after its proxy's holder is released
    z.delete_BarDecodeParamCode39(p)
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::BarDecodeParamCode39 \\*'"):
        p.full_ascii
    assert rd.get_decode_param(pyzenv.kBarTypeCode39).enable_quiet_zone is True


def test_set_and_get_decode_param_refusals():
    rd = pyzenv.BarcodeReader()
    assert rd.set_decode_param(None) is False
    p = pyzenv.BarDecodeParam()
    assert rd.set_decode_param(p) is False  # kBarTypeNone
    p.type = pyzenv.kBarTypeUPCE
    assert rd.set_decode_param(p) is True
    assert rd.get_decode_param(99) is None
    assert rd.get_decode_param(pyzenv.kBarTypeNone) is None
    assert rd.get_decode_param(pyzenv.kBarTypeUPCE).type == pyzenv.kBarTypeUPCE


def test_delete_of_a_subclass_through_the_base_entry():
    q = pyzenv.BarDecodeParamUPCE()
    assert z.delete_BarDecodeParam(q) is None
    assert q.type == pyzenv.kBarTypeUPCE and q.thisown


def test_reader_settings():
    rd = pyzenv.BarcodeReader()
    assert list(rd.get_barcode_types()) == list(range(1, 8))
    assert rd.get_decode_model_type() == pyzenv.kBarDecodeModelTypeStandard
    types = rd.get_barcode_types()
    types.append(pyzenv.kBarTypeCode39)
    assert len(rd.get_barcode_types()) == 7
    rd.set_barcode_types(pyzenv.ZnBarTypeVec([pyzenv.kBarTypeEAN8, pyzenv.kBarTypeEAN8, pyzenv.kBarTypeCode93]))
    assert list(rd.get_barcode_types()) == [pyzenv.kBarTypeEAN8, pyzenv.kBarTypeCode93]
    for bad in (pyzenv.kBarTypeNone, 8, -1):
        with pytest.raises(ValueError, match="unknown barcode type %d" % bad):
            rd.set_barcode_types(pyzenv.ZnBarTypeVec([pyzenv.kBarTypeCode39, bad]))
    assert list(rd.get_barcode_types()) == [pyzenv.kBarTypeEAN8, pyzenv.kBarTypeCode93]
    rd.set_barcode_types(pyzenv.ZnBarTypeVec())
    assert list(rd.get_barcode_types()) == []
    rd.set_decode_model_type(pyzenv.kBarDecodeModelTypeFast)
    assert rd.get_decode_model_type() == pyzenv.kBarDecodeModelTypeFast
    with pytest.raises(ValueError, match="unknown decode model 3"):
        rd.set_decode_model_type(3)
    assert rd.get_decode_model_type() == pyzenv.kBarDecodeModelTypeFast


def test_single_type_reader_settings():
    zr = pyzenv.ZnvBarcodeReader()
    assert (zr.get_barcode_type(), zr.get_enable_quiet_zone()) == (pyzenv.kBarTypeCode128, True)
    assert zr.set_barcode_type(pyzenv.kBarTypeUPCA) is True
    for bad in (0, 8, 99):
        assert zr.set_barcode_type(bad) is False
    assert zr.get_barcode_type() == pyzenv.kBarTypeUPCA
    assert zr.set_enable_quiet_zone(False) is None and zr.get_enable_quiet_zone() is False


def test_barcode_result():
    r = pyzenv.BarcodeResult()
    assert (r.score, r.code_string, r.error_msg, r.barcode_type) == (0.0, "", "", pyzenv.kBarTypeNone)
    r.barcode_type = pyzenv.kBarTypeEAN8
    assert r.barcode_type == 5
    r.barcode_type = 99
    assert r.barcode_type == 99
    r.score = 3
    assert r.score == 3.0 and isinstance(r.score, float)
    r.code_string = "Grüße"
    assert r.code_string == "Grüße"
    view = r.region
    view.center = pyzenv.Point2f(4, 5)
    assert (r.region.center.x, r.region.center.y) == (4, 5)
    r.region = pyzenv.RotateRect2f(pyzenv.Point2f(1, 2), pyzenv.Size2f(3, 4), pyzenv.Radian(0.5))
    assert (view.center.x, view.size.w, view.radian.radian) == (1, 3, 0.5)
    del r
    assert view.size.h == 4  # the view keeps its record


def test_code2d_result():
    r = pyzenv.Code2DResult()
    assert (r.valid, r.code_string, len(r.boundary)) == (False, "", 0)
    assert bytes(_zntest.number_vector_values(r.raw_result)) == b""
    ring = pyzenv.Ring2f([pyzenv.Point2f(0, 0), pyzenv.Point2f(1, 0), pyzenv.Point2f(1, 1)])
    b = _zntest.uchar_vector(list(b"\x00\xffabc"))
    s = pyzenv.Code2DResult(True, "abc", b, ring)
    ring.push_back(pyzenv.Point2f(5, 5))
    assert len(s.boundary) == 3 and s.valid and s.code_string == "abc"
    assert bytes(_zntest.number_vector_values(s.raw_result)) == b"\x00\xffabc"
    other = pyzenv.Code2DResult()
    other.raw_result = r.raw_result
    assert bytes(_zntest.number_vector_values(other.raw_result)) == b""
    other.raw_result = s.raw_result
    assert bytes(_zntest.number_vector_values(other.raw_result)) == b"\x00\xffabc"
    before = other.boundary
    other.boundary = ring
    assert len(before) == 4  # the view shows the new points
    other.code_string = "\u00e9t\u00e9"
    assert other.code_string == "été"


def test_code2d_result_text_bytes_read_back_with_surrogateescape():
    r = pyzenv.Code2DResult(True, "x", _zntest.uchar_vector(list(b"")), pyzenv.Ring2f())
    r.code_string = _zntest.string_pointer(b"\xffz")
    assert r.code_string == "\udcffz"


def test_decoder_parameter_defaults_and_members():
    p = pyzenv.Code2DDecoderParameter()
    assert (p.same_class_count, p.version, p.polarity, p.control_bit, p.increment, p.mirrory, p.amplification,
            p.reduction) == (0, -1, 0, 2, -1, False, 1.0, -1.0)
    assert (p.module_width_range.start, p.module_width_range.end) == (-1, -1)
    p.polarity = 7
    assert p.polarity == 7
    with pytest.raises(OverflowError):
        p.polarity = 2**31
    with pytest.raises(OverflowError):
        p.version = -2**31 - 1
    view = p.module_width_range
    p.module_width_range = pyzenv.Range(2, 9)
    assert (view.start, view.end) == (2, 9)


def test_ecb():
    e = pyzenv.ECB()
    assert (e.number_total_codewords, e.number_data_codewords, e.capacity_correctable_error, e.p_value) == (0, 0, 0, 0)
    e = pyzenv.ECB(1, 2, 3, 4)
    assert (e.number_total_codewords, e.number_data_codewords, e.capacity_correctable_error, e.p_value) == (1, 2, 3, 4)
    e.p_value = 255
    assert e.p_value == 255


def test_constants():
    assert [pyzenv.Code2DTrainInfos_kImageInvaild, pyzenv.Code2DTrainInfos_kFailureToDecode] == [-2, 7]
    assert [pyzenv.Code2DErrorCorrrectLevel_kGradeUnkown, pyzenv.Code2DErrorCorrrectLevel_kGradeH] == [0, 4]
    assert pyzenv.Code2DPreProcessControlBit_kbyDeepNet == 2 and pyzenv.Code2DModelType_kMicroQR == 5
    names = [k for k in vars(z) if k.startswith(("Code2DModelType_", "Code2DPolarity_", "Code2DPreProcess",
                                                 "Code2DTrainInfos_", "Code2DErrorCorrrectLevel_"))]
    assert len(names) == 27 and names[0] == "Code2DModelType_kAnyType" and names[-1] == "Code2DErrorCorrrectLevel_kGradeH"


@pytest.mark.parametrize("mangled,make,member,value", [
    ("_ZN4zenv13BarcodeResult", pyzenv.BarcodeResult, "code_string", "copied"),
    ("_ZN4zenv12Code2DResult", pyzenv.Code2DResult, "code_string", "copied"),
])
def test_exported_copy_members(mangled, make, member, value):
    _, copy, assign, destroy = exported_copy_members(z.__file__, mangled)
    src, dst = make(), make()
    setattr(src, member, value)
    buf = ctypes.create_string_buffer(512)
    copy(ctypes.addressof(buf), int(src.this))
    assign(int(dst.this), ctypes.addressof(buf))
    destroy(ctypes.addressof(buf))
    assert getattr(dst, member) == value


def test_exported_reader_and_parameter_members():
    lib = ctypes.CDLL(z.__file__)
    for sym in ["_ZN4zenv13BarcodeReaderC1ERKS0_", "_ZN4zenv13BarcodeReaderC1EOS0_", "_ZN4zenv13BarcodeReaderaSEOS0_",
                "_ZN4zenv13BarcodeReaderD1Ev", "_ZN4zenv16ZnvBarcodeReaderC1ERKS0_",
                "_ZN4zenv16ZnvBarcodeReaderaSERKS0_", "_ZN4zenv20BarDecodeParamCode39C1EOS0_",
                "_ZN4zenv20BarDecodeParamCode39aSEOS0_", "_ZN4zenv14BarDecodeParamaSERKS0_",
                "_ZTVN4zenv21BarDecodeParamCode128E", "_ZN4zenv22Code2DDecoderParameterC1Ev", "_ZN4zenv3ECBC1Ehhhh"]:
        assert getattr(lib, sym)
