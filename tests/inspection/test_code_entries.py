"""The entries of code reading: every one exists with its calling form, and
one table of argument cases: counts, the two dispatchers, bool, int, str,
bytes and None arguments, the shared-pointer conversions and the refused
objects (ZnvCode2DDecoders, Python lists)."""
import re

import pytest

import _pyzenv as z
import pyzenv

from tests.inspection.codes_helpers import _zntest

PARAMS = ["BarDecodeParamCode128", "BarDecodeParamCode39", "BarDecodeParamCode93", "BarDecodeParamEAN13",
          "BarDecodeParamEAN8", "BarDecodeParamUPCA", "BarDecodeParamUPCE"]


def members(cls, names):
    return [cls + "_%s_%s" % (m, k) for m in names for k in ("set", "get")]


def class_entries(cls, methods=(), attrs=(), ctor=True, dtor=True):
    out = ["new_" + cls] if ctor else []
    out += [cls + "_" + m for m in methods] + members(cls, attrs)
    out += ["delete_" + cls] if dtor else []
    out += [cls + "_swigregister"] + ([cls + "_swiginit"] if ctor else [])
    return out


ENTRIES = (
    class_entries("BarcodeReader", ["set_barcode_types", "get_barcode_types", "set_decode_param", "get_decode_param",
                                    "set_decode_model_type", "get_decode_model_type", "set_num_scanlines",
                                    "get_num_scanlines", "detect", "decode", "detect_and_decode"])
    + class_entries("BarDecodeParam", attrs=["type", "enable_quiet_zone"])
    + [e for p in PARAMS for e in class_entries(p, attrs=["check_sum_character", "full_ascii"] if p.endswith("39") else [])]
    + class_entries("BarcodeResult", attrs=["score", "code_string", "error_msg", "barcode_type", "region"])
    + class_entries("ZnvBarcodeReader", ["set_barcode_type", "get_barcode_type", "set_enable_quiet_zone",
                                         "get_enable_quiet_zone", "decode"])
    + class_entries("Code2DDecoderBase", ["set_module_width_range", "get_module_width_range", "set_polarity",
                                          "get_polarity", "set_time_limit", "get_time_limit", "train",
                                          "reset_trained_params", "execute"], ctor=False)
    + class_entries("DMCodeDecoder") + class_entries("QRCodeDecoder", ["set_model_type"])
    + class_entries("ZnvCode2DDecoder", ["set_module_width_range", "get_module_width_range", "set_polarity",
                                         "get_polarity", "train", "reset_trained_params", "set_time_limit",
                                         "get_time_limit", "execute"])
    + class_entries("Code2DResult", attrs=["valid", "code_string", "raw_result", "boundary"])
    + class_entries("Code2DDecoderParameter", attrs=["same_class_count", "version", "polarity", "module_width_range",
                                                     "control_bit", "increment", "mirrory", "amplification",
                                                     "reduction"])
    + class_entries("ECB", attrs=["number_total_codewords", "number_data_codewords", "capacity_correctable_error",
                                  "p_value"])
)

# Entries that take the object alone (the one-object calling form).
GETTERS = ["BarcodeReader_get_barcode_types", "BarcodeReader_get_decode_model_type", "BarcodeReader_get_num_scanlines",
           "ZnvBarcodeReader_get_barcode_type", "ZnvBarcodeReader_get_enable_quiet_zone"]
GETTERS += [c + m for c in ("Code2DDecoderBase_", "ZnvCode2DDecoder_")
            for m in ("get_polarity", "get_time_limit", "reset_trained_params")]
ONE = {e for e in ENTRIES if e.endswith("_get") or e.startswith("delete_") or e.endswith("_swigregister")} | set(GETTERS)


def test_entry_count_and_existence():
    assert len(ENTRIES) == 157 and len(set(ENTRIES)) == 157
    missing = [e for e in ENTRIES if not hasattr(z, e)]
    assert missing == []


@pytest.mark.parametrize("entry", sorted(ONE))
def test_one_object_entries(entry):
    with pytest.raises(TypeError, match="takes exactly one argument"):
        getattr(z, entry)(1, 2)


def test_no_entry_of_the_kinds_is_overloaded_but_the_two_records():
    for e in ENTRIES:
        if e in ("new_Code2DResult", "new_ECB"):
            continue
        if e in ONE or e.startswith("new_") or e.endswith("_swiginit"):
            continue
        with pytest.raises(TypeError) as err:
            getattr(z, e)(*([None] * 7))
        assert "Wrong number or type" not in str(err.value), e


def arg(entry, n, type_):
    return "in method '%s', argument %d of type '%s'" % (entry, n, type_)


def null(entry, n, type_):
    return "invalid null reference " + arg(entry, n, type_)


def count(entry, n, got):
    return "%s expected %d arguments, got %d" % (entry, n, got)


BAR_TYPES = "std::vector< zenv::BarType,std::allocator< zenv::BarType > > const &"
RECTS = "std::vector< lumenfold::geometry::RotateRect2f,std::allocator< lumenfold::geometry::RotateRect2f > > &"
RESULTS = "std::vector< zenv::BarcodeResult,std::allocator< zenv::BarcodeResult > > &"
RINGS = "std::vector< lumenfold::geometry::Ring2f,std::allocator< lumenfold::geometry::Ring2f > > const &"
MATS = "std::vector< zenv::Mat,std::allocator< zenv::Mat > > const &"
TEXTS = "std::vector< std::string,std::allocator< std::string > > &"
CODE_RESULTS = "std::vector< zenv::Code2DResult,std::allocator< zenv::Code2DResult > > &"
BYTES = "std::vector< uchar,std::allocator< uchar > > const &"
RESULT_PROTOTYPES = (
    "Wrong number or type of arguments for overloaded function 'new_Code2DResult'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    zenv::Code2DResult::Code2DResult()\n"
    "    zenv::Code2DResult::Code2DResult(bool,std::string const &,std::vector< uchar,std::allocator< uchar > > "
    "const &,lumenfold::geometry::Ring2f const &)\n")
ECB_PROTOTYPES = (
    "Wrong number or type of arguments for overloaded function 'new_ECB'.\n"
    "  Possible C/C++ prototypes are:\n"
    "    zenv::ECB::ECB()\n"
    "    zenv::ECB::ECB(uchar const,uchar const,uchar const,uchar const)\n")


class O:
    """Fresh objects for one case."""

    def __init__(self):
        self.rd = pyzenv.BarcodeReader()
        self.znv = pyzenv.ZnvBarcodeReader()
        self.res = pyzenv.BarcodeResult()
        self.img = pyzenv.Mat(8, 8, pyzenv.ZN_8UC1)
        self.rect = pyzenv.RotateRect2f()
        self.dm = pyzenv.DMCodeDecoder()
        self.qr = pyzenv.QRCodeDecoder()
        self.zd = pyzenv.ZnvCode2DDecoder()
        self.rings = pyzenv.Ring2fVec()
        self.mats = pyzenv.ZnMatVec()
        self.out = pyzenv.ZnCode2DResultVec()
        self.texts = _zntest.string_vector([])
        self.bytes = pyzenv.Code2DResult().raw_result
        self.ring = pyzenv.Ring2f()
        self.p39 = pyzenv.BarDecodeParamCode39()
        self.base = pyzenv.BarDecodeParam()
        self.ean8 = pyzenv.BarDecodeParamEAN8()


R = "zenv::BarcodeReader *"
CASES = [
    # counts
    ("BarcodeReader_detect_and_decode", lambda o: (o.rd, o.img, pyzenv.ZnBarcodeResultVec()), TypeError,
     count("BarcodeReader_detect_and_decode", 4, 3)),
    ("ZnvBarcodeReader_decode", lambda o: (o.znv, o.img, o.rect), TypeError, count("ZnvBarcodeReader_decode", 4, 3)),
    ("BarcodeReader_detect", lambda o: (o.rd, o.img), TypeError, count("BarcodeReader_detect", 3, 2)),
    # Python lists where containers are declared
    ("BarcodeReader_set_barcode_types", lambda o: (o.rd, [z.kBarTypeCode128]), TypeError,
     arg("BarcodeReader_set_barcode_types", 2, BAR_TYPES)),
    ("BarcodeReader_detect", lambda o: (o.rd, o.img, []), TypeError, arg("BarcodeReader_detect", 3, RECTS)),
    ("BarcodeReader_detect_and_decode", lambda o: (o.rd, o.img, [], True), TypeError,
     arg("BarcodeReader_detect_and_decode", 3, RESULTS)),
    ("Code2DDecoderBase_execute", lambda o: (o.qr, o.img, [o.ring], o.out), TypeError,
     arg("Code2DDecoderBase_execute", 3, RINGS)),
    ("Code2DDecoderBase_execute", lambda o: (o.qr, o.img, o.ring, o.out), TypeError,
     arg("Code2DDecoderBase_execute", 3, RINGS)),
    ("Code2DDecoderBase_execute", lambda o: (o.qr, o.img, pyzenv.Polygon2f(), o.out), TypeError,
     arg("Code2DDecoderBase_execute", 3, RINGS)),
    ("Code2DDecoderBase_execute", lambda o: (o.dm, o.img, o.rings, []), TypeError,
     arg("Code2DDecoderBase_execute", 4, CODE_RESULTS)),
    ("Code2DDecoderBase_train", lambda o: (o.dm, [], o.rings, o.texts), TypeError,
     arg("Code2DDecoderBase_train", 2, MATS)),
    ("ZnvCode2DDecoder_execute", lambda o: (o.zd, o.img, o.rings, []), TypeError,
     arg("ZnvCode2DDecoder_execute", 4, CODE_RESULTS)),
    # None
    ("BarcodeReader_detect", lambda o: (o.rd, o.img, None), ValueError, null("BarcodeReader_detect", 3, RECTS)),
    ("BarcodeReader_detect", lambda o: (o.rd, None, pyzenv.RotateRect2fVec()), ValueError,
     null("BarcodeReader_detect", 2, "zenv::Mat const &")),
    ("BarcodeReader_decode", lambda o: (o.rd, o.img, None, o.res), ValueError,
     null("BarcodeReader_decode", 3, "lumenfold::geometry::RotateRect2f const &")),
    ("ZnvBarcodeReader_decode", lambda o: (o.znv, o.img, o.rect, None), ValueError,
     null("ZnvBarcodeReader_decode", 4, "zenv::BarcodeResult &")),
    ("Code2DDecoderBase_train", lambda o: (o.dm, o.mats, o.rings, None), ValueError,
     null("Code2DDecoderBase_train", 4, TEXTS)),
    ("ZnvCode2DDecoder_train", lambda o: (o.zd, o.mats, o.rings, None), ValueError,
     null("ZnvCode2DDecoder_train", 4, TEXTS)),
    ("Code2DDecoderBase_get_module_width_range", lambda o: (o.dm, None, None), ValueError,
     null("Code2DDecoderBase_get_module_width_range", 2, "int &")),
    ("BarcodeResult_code_string_set", lambda o: (o.res, None), ValueError,
     null("BarcodeResult_code_string_set", 2, "std::string const &")),
    ("Code2DResult_code_string_set", lambda o: (pyzenv.Code2DResult(), None), ValueError,
     null("Code2DResult_code_string_set", 2, "std::string const &")),
    ("BarcodeResult_region_set", lambda o: (o.res, None), ValueError,
     null("BarcodeResult_region_set", 2, "lumenfold::geometry::RotateRect2f *")),
    ("Code2DResult_boundary_set", lambda o: (pyzenv.Code2DResult(), None), ValueError,
     null("Code2DResult_boundary_set", 2, "lumenfold::geometry::Ring2f *")),
    ("Code2DResult_raw_result_set", lambda o: (pyzenv.Code2DResult(), None), ValueError,
     null("Code2DResult_raw_result_set", 2, "std::vector< uchar,std::allocator< uchar > > *")),
    ("Code2DDecoderParameter_module_width_range_set", lambda o: (pyzenv.Code2DDecoderParameter(), None), ValueError,
     null("Code2DDecoderParameter_module_width_range_set", 2, "zenv::Range *")),
    # numbers, bools, texts, bytes
    ("Code2DDecoderBase_get_module_width_range", lambda o: (o.dm, 3, 9), TypeError,
     arg("Code2DDecoderBase_get_module_width_range", 2, "int &")),
    ("BarcodeResult_barcode_type_set", lambda o: (o.res, 2**31), OverflowError,
     arg("BarcodeResult_barcode_type_set", 2, "zenv::BarType")),
    ("BarcodeResult_score_set", lambda o: (o.res, 1e39), OverflowError, arg("BarcodeResult_score_set", 2, "float")),
    ("BarcodeResult_code_string_set", lambda o: (o.res, b"abc"), TypeError,
     arg("BarcodeResult_code_string_set", 2, "std::string const &")),
    ("ZnvBarcodeReader_set_enable_quiet_zone", lambda o: (o.znv, 1), TypeError,
     arg("ZnvBarcodeReader_set_enable_quiet_zone", 2, "bool")),
    ("BarDecodeParam_enable_quiet_zone_set", lambda o: (o.base, 0), TypeError,
     arg("BarDecodeParam_enable_quiet_zone_set", 2, "bool")),
    ("BarcodeReader_detect_and_decode", lambda o: (o.rd, o.img, pyzenv.ZnBarcodeResultVec(), 1), TypeError,
     arg("BarcodeReader_detect_and_decode", 4, "bool")),
    ("Code2DDecoderParameter_mirrory_set", lambda o: (pyzenv.Code2DDecoderParameter(), 1), TypeError,
     arg("Code2DDecoderParameter_mirrory_set", 2, "bool")),
    ("Code2DDecoderParameter_polarity_set", lambda o: (pyzenv.Code2DDecoderParameter(), 2**31), OverflowError,
     arg("Code2DDecoderParameter_polarity_set", 2, "zenv::Code2DPolarity")),
    ("ECB_number_total_codewords_set", lambda o: (pyzenv.ECB(), 256), OverflowError,
     arg("ECB_number_total_codewords_set", 2, "uchar")),
    ("ECB_number_total_codewords_set", lambda o: (pyzenv.ECB(), 1.5), TypeError,
     arg("ECB_number_total_codewords_set", 2, "uchar")),
    ("ECB_p_value_set", lambda o: (pyzenv.ECB(), -1), OverflowError, arg("ECB_p_value_set", 2, "uchar")),
    # shared-pointer conversions: a base proxy is no subclass
    ("BarDecodeParamCode39_full_ascii_set", lambda o: (o.base, True), TypeError,
     arg("BarDecodeParamCode39_full_ascii_set", 1, "zenv::BarDecodeParamCode39 *")),
    ("BarDecodeParamCode39_full_ascii_get", lambda o: (o.rd.get_decode_param(z.kBarTypeCode39),), TypeError,
     arg("BarDecodeParamCode39_full_ascii_get", 1, "zenv::BarDecodeParamCode39 *")),
    ("delete_BarDecodeParamCode128", lambda o: (o.ean8,), TypeError,
     arg("delete_BarDecodeParamCode128", 1, "zenv::BarDecodeParamCode128 *")),
    ("BarcodeReader_set_decode_param", lambda o: (o.rd, o.res), TypeError,
     arg("BarcodeReader_set_decode_param", 2, "std::shared_ptr< zenv::BarDecodeParam > const &")),
    # self types
    ("Code2DDecoderBase_execute", lambda o: (o.zd, o.img, o.rings, o.out), TypeError,
     arg("Code2DDecoderBase_execute", 1, "zenv::Code2DDecoderBase *")),
    ("Code2DDecoderBase_get_polarity", lambda o: (o.zd,), TypeError,
     arg("Code2DDecoderBase_get_polarity", 1, "zenv::Code2DDecoderBase const *")),
    ("QRCodeDecoder_set_model_type", lambda o: (o.dm, 2), TypeError,
     arg("QRCodeDecoder_set_model_type", 1, "zenv::QRCodeDecoder *")),
    ("ZnvCode2DDecoder_execute", lambda o: (o.dm, o.img, o.rings, o.out), TypeError,
     arg("ZnvCode2DDecoder_execute", 1, "zenv::ZnvCode2DDecoder *")),
    ("ZnvBarcodeReader_get_barcode_type", lambda o: (o.rd,), TypeError,
     arg("ZnvBarcodeReader_get_barcode_type", 1, "zenv::ZnvBarcodeReader const *")),
    ("BarcodeResult_score_get", lambda o: (o.znv,), TypeError, arg("BarcodeResult_score_get", 1, "zenv::BarcodeResult *")),
    ("ECB_p_value_get", lambda o: (o.res,), TypeError, arg("ECB_p_value_get", 1, "zenv::ECB *")),
    # the two dispatchers
    ("new_Code2DResult", lambda o: (1, "abc", o.bytes, o.ring), TypeError, RESULT_PROTOTYPES),
    ("new_Code2DResult", lambda o: (True, "abc"), TypeError, RESULT_PROTOTYPES),
    ("new_Code2DResult", lambda o: (True, b"abc", o.bytes, o.ring), TypeError, RESULT_PROTOTYPES),
    ("new_Code2DResult", lambda o: (True, "abc", None, o.ring), TypeError, RESULT_PROTOTYPES),
    ("new_Code2DResult", lambda o: (True, "abc", o.bytes, None), TypeError, RESULT_PROTOTYPES),
    ("new_Code2DResult", lambda o: (True, None, o.bytes, o.ring), ValueError,
     null("new_Code2DResult", 2, "std::string const &")),
    ("new_Code2DResult", lambda o: (True, "a", o.bytes, o.ring, 5), TypeError,
     "new_Code2DResult expected at most 4 arguments, got 5\nAdditional information:\n" + RESULT_PROTOTYPES),
    ("new_ECB", lambda o: (1, 2, 3, 256), TypeError, ECB_PROTOTYPES),
    ("new_ECB", lambda o: (-1, 2, 3, 4), TypeError, ECB_PROTOTYPES),
    ("new_ECB", lambda o: (1, 2, 3), TypeError, ECB_PROTOTYPES),
    ("new_ECB", lambda o: (1, 2, 3, 4.0), TypeError, ECB_PROTOTYPES),
]


@pytest.mark.parametrize("entry,make,exc,text", CASES, ids=["%s-%d" % (c[0], i) for i, c in enumerate(CASES)])
def test_argument_cases(entry, make, exc, text):
    o = O()
    with pytest.raises(exc) as err:
        getattr(z, entry)(*make(o))
    assert str(err.value) == text


ACCEPTED = [
    ("BarcodeReader_set_decode_param", lambda o: (o.rd, None)),
    ("BarcodeReader_set_decode_param", lambda o: (o.rd, o.p39)),
    ("BarDecodeParam_type_get", lambda o: (o.rd.get_decode_param(z.kBarTypeCode39),)),
    ("BarDecodeParam_type_get", lambda o: (o.ean8,)),
    ("Code2DDecoderBase_execute", lambda o: (o.dm, o.img, o.rings, o.out)),
    ("Code2DDecoderBase_set_polarity", lambda o: (o.qr, 7)),
    ("BarcodeResult_barcode_type_set", lambda o: (o.res, 99)),
    ("new_Code2DResult", lambda o: (True, "abc", o.bytes, o.ring)),
    ("new_ECB", lambda o: (1, 2, 3, 4)),
    ("BarcodeResult_score_set", lambda o: (o.res, 3)),
]


@pytest.mark.parametrize("entry,make", ACCEPTED, ids=["%s-%d" % (c[0], i) for i, c in enumerate(ACCEPTED)])
def test_accepted_arguments(entry, make):
    getattr(z, entry)(*make(O()))
