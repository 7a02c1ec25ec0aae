"""Each patch of tools/patch_wrapper.py stops the build when SWIG's output no
longer has the shape it mends, instead of silently doing nothing."""
import os

import pytest

from tests.helpers import RAW_WRAPPER, load_patch_wrapper

pw = load_patch_wrapper()

RAW = RAW_WRAPPER


@pytest.fixture(scope="module")
def raw():
    """SWIG's wrapper as generated, before any patch."""
    with open(RAW) as f:
        return f.read()


def applied(src, patch):
    """The wrapper with every patch up to and including `patch` applied."""
    for p in pw.PATCHES:
        src = p(src)
        if p is patch:
            return src
    raise AssertionError(patch)


@pytest.mark.parametrize("patch", pw.PATCHES, ids=lambda p: p.__name__)
def test_every_patch_changes_the_generated_wrapper(raw, patch):
    src = applied(raw, pw.PATCHES[pw.PATCHES.index(patch) - 1]) if pw.PATCHES.index(patch) else raw
    out = patch(src)
    assert out != src or patch is pw.check_operator_fail_paths


@pytest.mark.parametrize("patch", [p for p in pw.PATCHES if p is not pw.check_operator_fail_paths],
                         ids=lambda p: p.__name__)
def test_patch_stops_when_its_shape_is_gone(raw, patch):
    # the patch's own output no longer holds what it mends; the type-name
    # rows apply again to their own output, so they get a table whose
    # descriptors are all renamed
    if patch is pw.order_type_names:
        src = pw.DESCRIPTOR.sub(lambda m: m.group(0).replace("_swigt_", "_swigt_zz"), raw)
    else:
        src = applied(raw, patch)
    with pytest.raises(pw.PatchError, match=patch.__name__):
        patch(src)


def test_fail_path_check_stops_on_an_unpatched_operator(raw):
    # SWIG's raw dispatcher fail path has not been through the patches
    with pytest.raises(pw.PatchError, match="unknown shape"):
        pw.check_operator_fail_paths(raw)
    with pytest.raises(pw.PatchError, match="check_operator_fail_paths"):
        pw.check_operator_fail_paths("")


def test_type_names_row_with_other_names_stops_the_build(raw):
    m = pw.DESCRIPTOR.search(raw)
    with pytest.raises(pw.PatchError, match="lists"):
        pw.order_type_names(raw, {m.group(2): "some::Other *"})


def test_slot_markers_stand_on_the_include_lines():
    top = '%module m\n%include "core/a.i"\n  %include <std.i>\n/* %include "no.i" */\n'
    out = pw.mark_slots(top)
    assert out.count("\n") == top.count("\n")
    assert out.splitlines()[1] == ('%insert("wrapper") %{/* zn-slot: core/a.i */%} '
                                   '%insert("init") %{/* zn-slot: core/a.i */%} %include "core/a.i"')
    assert out.splitlines()[2] == ('  %insert("wrapper") %{/* zn-slot: std.i */%} '
                                   '%insert("init") %{/* zn-slot: std.i */%} %include <std.i>')
    with pytest.raises(pw.PatchError, match="mark_slots"):
        pw.mark_slots("%module m\n")


# A wrapper section of one entry in SWIG's shape: its result made, its
# converted argument freed (on success and in the fail path alike), then a
# `ret` typemap; and one overload dispatcher.
SECTION = '''#ifdef __cplusplus
extern "C" {
#endif
/* zn-slot: demo.i */
SWIGINTERN PyObject *_wrap_f(PyObject *self, PyObject *args) {
  PyObject *resultobj = 0;
  T *arg1 = 0 ;
  int res1 = SWIG_OLDOBJ ;
  T result;
  
  zn::rt::ArgScope zn_scope;
  res1 = convert(args, &arg1);
  result = f(*arg1);
  resultobj = SWIG_NewPointerObj((new T(result)), SWIGTYPE_p_T, SWIG_POINTER_OWN |  0 );
  if (SWIG_IsNewObj(res1)) delete arg1;
  zn::rt::keep_alive(resultobj, args);
  return resultobj;
fail:
  if (SWIG_IsNewObj(res1)) delete arg1;
  return NULL;
}


SWIGINTERN PyObject *_wrap_g(PyObject *self, PyObject *args) {
  Py_ssize_t argc;
  PyObject *argv[2] = {
    0
  };
  
  if (!(argc = SWIG_Python_UnpackTuple(args, "g", 0, 1, argv))) SWIG_fail;
  --argc;
  if (argc == 1) {
    return _wrap_g__SWIG_0(self, argc, argv);
  }
fail:
  SWIG_Python_RaiseOrModifyTypeError("no form of g");
  return 0;
}


static PyMethodDef SwigMethods[] = {
'''


def test_wrapper_code_runs_inside_try_and_frees_its_arguments_once():
    out = pw.keep_exceptions_inside_wrappers(SECTION)
    f = out[out.index("_wrap_f("):out.index("_wrap_g(")]
    # the result and what comes before: a failure takes the fail path, which
    # frees the argument; the `ret` code after the cleanup: a failure returns
    assert ("  try {\n  zn::rt::ArgScope zn_scope;\n" in f and
            "  }\n  ZN_CATCH_REST(Py_CLEAR(resultobj); SWIG_fail)\n  if (SWIG_IsNewObj(res1)) delete arg1;\n"
            "  try {\n  zn::rt::keep_alive(resultobj, args);\n  }\n"
            "  ZN_CATCH_REST(Py_CLEAR(resultobj); return NULL)\n  return resultobj;\nfail:\n" in f)
    g = out[out.index("_wrap_g("):]
    assert "  \n  try {\n  zn::rt::ArgTrials zn_trials;\n  if (!(argc" in g
    assert "fail:\n  SWIG_Python_RaiseOrModifyTypeError(\"no form of g\");\n  return 0;\n  }\n  ZN_CATCH_REST(return NULL)\n}\n" in g
    with pytest.raises(pw.PatchError, match="cleans up otherwise"):
        pw.keep_exceptions_inside_wrappers(SECTION.replace("  if (SWIG_IsNewObj(res1)) delete arg1;\n  zn::rt", "  zn::rt", 1))
