"""Module initialisation: method table, markers, constants, cvar."""
import json
import math
import struct

import pytest

import _pyzenv
import pyzenv


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def test_markers():
    assert _pyzenv.__cplusplus == 201103 and type(_pyzenv.__cplusplus) is int
    assert _pyzenv.SHARED_PTR_DISOWN == 0


def test_method_table_starts_with_instance_method_then_iterator():
    names = [k for k, v in vars(_pyzenv).items() if callable(v)]
    assert names[0] == "SWIG_PyInstanceMethod_New"
    assert names[1:4] == ["delete_SwigPyIterator", "SwigPyIterator_value", "SwigPyIterator_incr"]
    # the companion module binds instance methods through the first entry
    method = _pyzenv.SWIG_PyInstanceMethod_New(len)
    assert method.__func__ is len


@pytest.mark.parametrize("name,value", [
    ("ZN_8UC3", 16), ("ZN_64FC4", 30), ("ZN_16FC4", 31), ("ZN_8SC1", 1),
    ("ZN_AUTOSTEP", 2147483647), ("ZN_MAT_CN_MASK", 4088), ("ZN_CPU_AVX_512IFMA", 18),
    ("ZN_CPU_RVV", 210), ("ZN_HAL_ERROR_UNKNOWN", -1),
    ("kCannyL2Gradient", -2147483648), ("kFilterscharr", -1), ("kDecompCholeshy", 3),
    ("kDecompNormal", 16), ("kNormHamming2", 7), ("kAccessRW", 0x3000000),
    ("kBorderReflect_101", 4), ("kBorderDefault", 4), ("kBorderIsolated", 16),
    ("kColorYUV2GrayI420", 106), ("kColorColorCvtMax", 143), ("kColorBayerGR2RGBA", 142),
    ("kCCStatAera", 4), ("kCCLDefault", -1), ("kMarkerCircle", -1), ("kFontItalic", 16),
    ("kNoHandEyeType", -1), ("kEdgeFlawGap", 7), ("kBarCheckSumTypeVerifyAndTransmit", 2),
])
def test_constant_values(name, value):
    got = getattr(_pyzenv, name)
    assert type(got) is int and got == value


@pytest.mark.parametrize("name,value", [
    ("ZENV_PI", math.pi), ("ZENV_2PI", 2 * math.pi), ("ZENV_LOG2", math.log(2)),
    ("ZENV_PI_2", math.pi / 2), ("ZENV_PI_4", math.pi / 4),
])
def test_float_constants_are_exact_doubles(name, value):
    got = getattr(_pyzenv, name)
    assert type(got) is float and got == value


def test_cvar_values_and_texts():
    cvar = _pyzenv.cvar
    assert cvar.kPi == f32(math.pi) == 3.1415927410125732
    assert cvar.kPi != _pyzenv.ZENV_PI
    assert cvar.kEpsilon == 9.999999747378752e-06
    assert str(cvar) == "(kEpsilon, kPi)"
    assert repr(cvar) == "<Swig global variables>"


@pytest.mark.parametrize("action,message", [
    (lambda c: setattr(c, "kPi", 3.0), "Variable kPi is read-only."),
    (lambda c: setattr(c, "kEpsilon", 1.0), "Variable kEpsilon is read-only."),
    (lambda c: c.kpi, "Unknown C global variable 'kpi'"),
    (lambda c: c.__dict__, "Unknown C global variable '__dict__'"),
    (lambda c: setattr(c, "other", 1), "Unknown C global variable 'other'"),
    (lambda c: delattr(c, "other"), "Unknown C global variable 'other'"),
])
def test_cvar_errors(action, message):
    with pytest.raises(AttributeError) as err:
        action(_pyzenv.cvar)
    assert str(err.value) == message
    assert _pyzenv.cvar.kPi == 3.1415927410125732


# Constants in the library's declaration order, across the runs that class
# constants interleave.
DECLARATION_ORDER = [
    "__cplusplus", "SHARED_PTR_DISOWN", "kUsageDefault", "ZN_CN_MAX", "ZN_16FC4", "kNormMinMax",
    "TermCriteria_kCount", "TermCriteria_kEps", "ZENV_PI", "ZN_CPU_RVV", "kAccessFast",
    "_InputArray_kKindShift", "_OutputArray_kDepthMaskFlt", "DepthTypes_kDepth_Original", "Mat_kMagicVal",
    "Mat_kDepthMask", "kBorderConstant", "kDctRows", "PCA_kDataAsRow", "RNG_kNormal", "kKmeansRandomCenters",
    "SHA3_kBits224", "kImreadUnchanged", "kImwritePngStrategyFixed", "ImageViewer_kWindowNormal",
    "kFilterscharr", "kDistortionStretch", "ImgEnhancementLEPParam_kClipByCDFRate", "kTileOrderVertical",
    "kSortGeomBBoxYmaxXmax", "Region_kRegionMorphErode", "kNoHandEyeType", "BlobHierarchies_kWholeImageBlob",
    "kSingleWholeImageBlob", "ExtractBlobsExc_kLabel", "kTranslationRotationScale", "CameraCalib_kZNBoarRect",
    "kFindDirectionLeftToRight", "kDualEdgeInnerDiameter", "ProfileCaliperSet_kLineSeg",
    "kCaliperEdgeSortByScore", "CaliperDirectionType_kInnerToOuter", "kBarTypeNone",
    "kBarCheckSumTypeVerifyAndTransmit", "Code2DModelType_kAnyType", "Label_kLocation", "ZnMatx11d_rows",
    "ZnVec4d__dummy_enum_finalizer", "cvar", "IGeometry_kRadian", "IGeometry_kMultiLineString2i",
    "kRoundToNearestInt", "kNestedInteriorRings", "Matrix3f_kSide",
]


def test_dictionary_follows_declaration_order():
    keys = list(vars(_pyzenv))
    present = [k for k in DECLARATION_ORDER if k in keys]
    assert sorted(present, key=keys.index) == present
    # what every build has
    assert {"kUsageDefault", "kAccessFast", "kBorderConstant", "kBarTypeNone", "cvar"} <= set(present)


def test_proxy_classes_register():
    assert issubclass(pyzenv.MathError, pyzenv.Exception)
    assert issubclass(pyzenv.WktReadError, pyzenv.GeometryException)


def test_type_registry_is_shared_through_the_capsule():
    import sys
    registry = sys.modules["swig_runtime_data4"]
    assert type(registry.type_pointer_capsule).__name__ == "PyCapsule"
    assert "swig_runtime_data4.type_pointer_capsule" in repr(registry.type_pointer_capsule)
