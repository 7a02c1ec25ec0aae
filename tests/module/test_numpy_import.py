"""The NumPy import at initialisation and its failure texts, with stand-in
numpy packages in a fresh interpreter."""
import textwrap

import pytest

from tests.helpers import run_python

FAIL = "ImportError: numpy._core.multiarray failed to import"

# A capsule over a table of C callbacks that answer NumPy's version queries.
FAKE_TABLE = textwrap.dedent("""
    import ctypes
    _fn = ctypes.CFUNCTYPE(ctypes.c_uint)
    _keep = []
    def _const(v):
        f = _fn(lambda: v); _keep.append(f); return ctypes.cast(f, ctypes.c_void_p).value
    _table = (ctypes.c_void_p * 400)()
    _table[0] = _const(ABI)
    _table[210] = _const(ENDIAN)
    _table[211] = _const(FEATURE)
    ctypes.pythonapi.PyCapsule_New.restype = ctypes.py_object
    ctypes.pythonapi.PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    _ARRAY_API = ctypes.pythonapi.PyCapsule_New(ctypes.addressof(_table), None, None)
""")


def make_numpy(tmp_path, core_name, body):
    pkg = tmp_path / "numpy"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("")
    if core_name:
        sub = pkg / core_name
        sub.mkdir()
        (sub / "__init__.py").write_text("")
        (sub / "_multiarray_umath.py").write_text(body)
    return str(tmp_path)


@pytest.mark.parametrize("core_name,body,printed", [
    (None, "", "ModuleNotFoundError: No module named 'numpy.core'"),
    ("_core", "raise KeyError('boom')", "KeyError: 'boom'"),
    ("_core", "x = 1", "AttributeError"),
    ("_core", "_ARRAY_API = 42", "RuntimeError: _ARRAY_API is not PyCapsule object"),
    ("core", "_ARRAY_API = 'no capsule'", "RuntimeError: _ARRAY_API is not PyCapsule object"),
    ("_core", FAKE_TABLE.replace("ABI", "0x3000000").replace("ENDIAN", "1").replace("FEATURE", "0x12"),
     "RuntimeError: module compiled against ABI version 0x2000000 but this version of numpy is 0x3000000"),
    ("_core", FAKE_TABLE.replace("ABI", "0x2000000").replace("ENDIAN", "1").replace("FEATURE", "0xD"),
     "RuntimeError: module was compiled against NumPy C-API version 0xe (NumPy 1.20) but the running NumPy "
     "has C-API version 0xd."),
    ("_core", FAKE_TABLE.replace("ABI", "0x2000000").replace("ENDIAN", "0").replace("FEATURE", "0xE"),
     "RuntimeError: FATAL: module compiled as unknown endian"),
    ("_core", FAKE_TABLE.replace("ABI", "0x2000000").replace("ENDIAN", "2").replace("FEATURE", "0xE"),
     "RuntimeError: FATAL: module compiled as little endian, but detected different endianness at runtime"),
])
def test_numpy_import_failures(tmp_path, core_name, body, printed):
    path = make_numpy(tmp_path, core_name, body)
    code, out, err = run_python("import _pyzenv", extra_path=[path])
    assert code != 0
    assert printed in err
    assert err.rstrip().endswith(FAIL)


def test_numpy_core_fallback_passes_the_checks(tmp_path):
    body = FAKE_TABLE.replace("ABI", "0x2000000").replace("ENDIAN", "1").replace("FEATURE", "0x12")
    path = make_numpy(tmp_path, "core", body)
    code, out, err = run_python("import _pyzenv; print(_pyzenv.cvar.kPi)", extra_path=[path])
    assert code == 0, err
    assert out.strip() == "3.1415927410125732"
