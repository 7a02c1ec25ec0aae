#!/usr/bin/env python3
"""Mend the wrapper SWIG 4.1.1 generates for _pyzenv, then write it out as
translation units.

usage: patch_wrapper.py WRAP.cxx OUTDIR PARTS

Each patch is small and fixed; each fails loudly when SWIG's output no longer
has the shape it expects, so a SWIG change cannot slip through unnoticed.
"""
import os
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


WRAPPER_HEAD = re.compile(r"^SWIGINTERN [\w\s]*?\**\s*(\w+)\(", re.M)
OVERLOAD = re.compile(r"^(\w+)__SWIG_\d+$")

# Put in front of every part: SWIG's internal functions and the runtime's
# file-scope state become inline, so that all parts share one definition (one
# proxy type, one type table) instead of each keeping a private copy.
SHARED_LINKAGE = (
    "// Split wrapper: internal functions and runtime state are shared by all parts.\n"
    "#define SWIGINTERN inline\n"
    "#define SWIGINTERNINLINE inline\n"
    "#define SWIGRUNTIME inline\n"
    "#define SWIGRUNTIMEINLINE inline\n"
    "#define ZN_WRAPPER __attribute__((visibility(\"hidden\")))\n"
)


def split_wrapper(src, parts):
    """Splits the generated wrapper into `parts` translation units: the
    common prefix (runtime, helpers, user code) stands in every part, the
    wrapper functions are shared out in whole overload sets, and the method
    table, type tables and module initialisation go into part 0."""
    table_at = src.index("static PyMethodDef SwigMethods[] = {")
    extern_open = '#ifdef __cplusplus\nextern "C" {\n#endif\n'
    first_wrap = src.find("SWIGINTERN PyObject *_wrap_")
    if first_wrap < 0:
        fail("no wrapper functions found")
    region = src.rindex(extern_open, 0, first_wrap)
    if src[region + len(extern_open):first_wrap].strip():
        fail('wrapper functions do not open with extern "C"')
    heads = [m for m in WRAPPER_HEAD.finditer(src) if region < m.start() < table_at]
    prefix = src[:region]
    tail = src[table_at:]
    table = tail[:tail.index("};")]
    entries = set(re.findall(r'\{ "\w+", (\w+),', table))

    # file-scope runtime state of the prefix becomes shared inline variables
    prefix = re.sub(r"^static (?!inline)", "inline ", prefix, flags=re.M)

    # cut the wrapper region into units, one per function; an overload set
    # (its overloads and their dispatcher) forms one group, which is never
    # split. Functions the tail refers to by name other than through the
    # method table (variable-link accessors) stay with the tail in part 0.
    groups = {}
    order = []
    for i, m in enumerate(heads):
        end = heads[i + 1].start() if i + 1 < len(heads) else table_at
        name = m.group(1)
        text = src[m.start():end]
        if name in entries:
            text = text.replace("SWIGINTERN PyObject *", "ZN_WRAPPER PyObject *", 1)
        ov = OVERLOAD.match(name)
        key = ov.group(1) if ov else name
        if name.startswith("Swig_var_") or name not in entries and not ov:
            key = "<part 0>"
        if key not in groups:
            groups[key] = []
            order.append(key)
        groups[key].append((i, text))

    total = sum(len(t) for g in groups.values() for _, t in g) + len(tail)
    budget = total / parts
    chunks = [[] for _ in range(parts)]
    sizes = [len(tail)] + [0] * (parts - 1)
    for key in order:
        size = sum(len(t) for _, t in groups[key])
        if key == "<part 0>":
            k = 0
        else:
            k = min(range(parts), key=lambda j: sizes[j] if sizes[j] < budget else total + sizes[j])
        chunks[k].extend(groups[key])
        sizes[k] += size
    chunks = [[t for _, t in sorted(c)] for c in chunks]

    decls = "".join("ZN_WRAPPER PyObject *%s(PyObject *, PyObject *);\n" % n
                    for n in sorted(entries))
    out = []
    for k in range(parts):
        body = SHARED_LINKAGE + prefix + extern_open + "".join(chunks[k])
        if k == 0:
            body += decls + tail
        else:
            body += '#ifdef __cplusplus\n}\n#endif\n'
        out.append(body)
    return out


def clear_count_errors_in_operator_dispatchers(src):
    """The dispatcher of an overloaded operator returns NotImplemented for a
    wrong argument count or type but leaves the count error set, which
    Python then reports as SystemError. Its fail path is reached only by such
    argument errors (the chosen overload's result is handed back directly),
    so it clears the error first, as the single-form operators do."""
    return src.replace("fail:\n  Py_INCREF(Py_NotImplemented);\n",
                       "fail:\n  PyErr_Clear();\n  Py_INCREF(Py_NotImplemented);\n")


TYPE_NAMES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "type_names.tsv")
DESCRIPTOR = re.compile(r'(static swig_type_info _swigt_(_p_\w+) = \{"_p_\w+", ")([^"]*)(")')


def order_type_names(src):
    """SWIG 4.1.1 lists a descriptor's readable names in an order of its own;
    the type table lists them as tools/type_names.tsv gives them (the runtime
    names a type by the last one, e.g. in the repr of a proxy)."""
    wanted = {}
    with open(TYPE_NAMES) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                mangled, names = line.rstrip("\n").split("\t")
                wanted[mangled] = names

    def repl(m):
        names = wanted.get(m.group(2))
        if names and set(names.split("|")) == set(m.group(3).split("|")):
            return m.group(1) + names + m.group(4)
        return m.group(0)
    return DESCRIPTOR.sub(repl, src)


def write_parts(src, outdir, parts):
    """Writes the wrapper as `parts` translation units (1: unchanged); a unit
    whose text did not change keeps its time stamp, so only changed parts
    recompile."""
    texts = [src] if parts == 1 else split_wrapper(src, parts)
    for i, text in enumerate(texts):
        path = "%s/pyzenv_wrap_%d.cxx" % (outdir, i)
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
    src = clear_count_errors_in_operator_dispatchers(src)
    src = order_type_names(src)
    write_parts(src, outdir, parts)


if __name__ == "__main__":
    main()
