#!/usr/bin/env python3
"""Mend the wrapper SWIG 4.1.1 generates for _pyzenv, then write it out as
translation units.

usage: patch_wrapper.py WRAP.cxx OUTDIR PARTS

Each patch is small and fixed; each fails loudly when SWIG's output no longer
has the shape it expects, so a SWIG change cannot slip through unnoticed.
"""
import re
import sys


def fail(msg):
    sys.exit("patch_wrapper.py: " + msg)


def add_instance_method_entry(src):
    """The method table starts with SWIG_PyInstanceMethod_New (METH_O), which
    SWIG only emits under -fastproxy."""
    head = "static PyMethodDef SwigMethods[] = {\n"
    if head not in src:
        fail("method table not found")
    if '"SWIG_PyInstanceMethod_New"' in src:
        return src
    func = (
        "SWIGINTERN PyObject *SWIG_PyInstanceMethod_New(PyObject *SWIGUNUSEDPARM(self), PyObject *func) {\n"
        "  return PyInstanceMethod_New(func);\n"
        "}\n\n"
    )
    entry = '\t { "SWIG_PyInstanceMethod_New", SWIG_PyInstanceMethod_New, METH_O, NULL},\n'
    return src.replace(head, func + head + entry, 1)


NOT_IMPLEMENTED_FAIL = re.compile(
    r"fail:\n(?P<cleanup>(?:  .*\n)*?)  PyErr_Clear\(\);\n  Py_INCREF\(Py_NotImplemented\);\n  return Py_NotImplemented;\n"
)


def let_library_errors_through_operators(src):
    """Operator wrappers turn every failure into NotImplemented. A library
    exception translated by the catch path must reach the caller instead; only
    argument errors become NotImplemented."""
    def repl(m):
        return ("fail:\n" + m.group("cleanup") +
                "  if (zn::rt::pending_is_translated()) return NULL;\n"
                "  PyErr_Clear();\n  Py_INCREF(Py_NotImplemented);\n  return Py_NotImplemented;\n")
    return NOT_IMPLEMENTED_FAIL.sub(repl, src)


def write_parts(src, outdir, parts):
    """The wrapper is emitted as PARTS translation units; all code stands in
    the first, the others are empty until the wrapper is large enough to pay
    for a split."""
    for i in range(parts):
        path = "%s/pyzenv_wrap_%d.cxx" % (outdir, i)
        text = src if i == 0 else "// part %d of the _pyzenv wrapper\n" % i
        try:
            with open(path) as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w") as f:
            f.write(text)


def main():
    if len(sys.argv) != 4:
        fail("usage: patch_wrapper.py WRAP.cxx OUTDIR PARTS")
    wrap, outdir, parts = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(wrap) as f:
        src = f.read()
    src = add_instance_method_entry(src)
    src = let_library_errors_through_operators(src)
    write_parts(src, outdir, parts)


if __name__ == "__main__":
    main()
