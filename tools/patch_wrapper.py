#!/usr/bin/env python3
"""Mend the wrapper SWIG 4.1.1 generates for _pyzenv, then write it out as
translation units.

usage: patch_wrapper.py slots TOP.i OUT.i
       patch_wrapper.py WRAP.cxx OUTDIR MAXPARTS

`slots` copies the top interface file with a marker in front of every
%include (on the same line, so SWIG's line numbers stay true); SWIG copies the
markers into the wrapper section, where they name the family each wrapper
function comes from, and into the init section, where they name the family of
each constant.

Each patch is a function of its own that counts what it changed and stops the
build when the generated code no longer has the shape it expects, so a SWIG
change cannot slip through unnoticed.
"""
import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genfile import write_if_changed  # noqa: E402


class PatchError(Exception):
    pass


def fail(msg):
    raise PatchError("patch_wrapper.py: " + msg)


def expect(what, count, wanted=None):
    """Stops the build unless a patch changed something (or exactly `wanted`
    places, when given)."""
    if count == 0 or (wanted is not None and count != wanted):
        fail("%s: changed %d place(s), expected %s; has SWIG's output changed shape?"
             % (what, count, "at least 1" if wanted is None else wanted))


# ---- patches ---------------------------------------------------------------

METHOD_TABLE_HEAD = "static PyMethodDef SwigMethods[] = {\n"


def add_instance_method_entry(src):
    """The method table starts with SWIG_PyInstanceMethod_New (METH_O), which
    SWIG only emits under -fastproxy."""
    if '"SWIG_PyInstanceMethod_New"' in src:
        fail("add_instance_method_entry: the method table already holds SWIG_PyInstanceMethod_New")
    expect("add_instance_method_entry", src.count(METHOD_TABLE_HEAD), 1)
    func = (
        "SWIGINTERN PyObject *SWIG_PyInstanceMethod_New(PyObject *SWIGUNUSEDPARM(self), PyObject *func) {\n"
        "  return PyInstanceMethod_New(func);\n"
        "}\n\n"
    )
    entry = '\t { "SWIG_PyInstanceMethod_New", SWIG_PyInstanceMethod_New, METH_O, NULL},\n'
    return src.replace(METHOD_TABLE_HEAD, func + METHOD_TABLE_HEAD + entry, 1)


NOT_IMPLEMENTED_FAIL = re.compile(
    r"fail:\n(?P<cleanup>(?:  (?!if \(zn::rt::pending_is_translated).*\n)*?)  PyErr_Clear\(\);\n  Py_INCREF\(Py_NotImplemented\);\n  return Py_NotImplemented;\n"
)


def let_library_errors_through_operators(src):
    """Operator wrappers turn every failure into NotImplemented. A library
    exception translated by the catch path, and an interrupt that Python code
    run by a conversion raised (KeyboardInterrupt, SystemExit, MemoryError),
    must reach the caller instead; only argument errors become
    NotImplemented."""
    def repl(m):
        return ("fail:\n" + m.group("cleanup") +
                "  if (zn::rt::pending_is_translated() || zn::rt::pending_is_interrupt()) return NULL;\n"
                "  PyErr_Clear();\n  Py_INCREF(Py_NotImplemented);\n  return Py_NotImplemented;\n")
    src, count = NOT_IMPLEMENTED_FAIL.subn(repl, src)
    expect("let_library_errors_through_operators", count)
    return src


DISPATCHER_FAIL = "fail:\n  Py_INCREF(Py_NotImplemented);\n"


def clear_count_errors_in_operator_dispatchers(src):
    """The dispatcher of an overloaded operator returns NotImplemented for a
    wrong argument count or type but leaves the count error set, which
    Python then reports as SystemError. Its fail path is reached only by such
    argument errors (the chosen overload's result is handed back directly),
    so it clears the error first, as the single-form operators do; an
    interrupt that a type test met (held by the runtime) is raised instead."""
    count = src.count(DISPATCHER_FAIL)
    expect("clear_count_errors_in_operator_dispatchers", count)
    return src.replace(DISPATCHER_FAIL, "fail:\n  if (zn::rt::raise_held_interrupt()) return NULL;\n"
                       "  PyErr_Clear();\n  Py_INCREF(Py_NotImplemented);\n")


OPERATOR_FAIL_PATH = re.compile(r"^fail:\n(?:  .*\n)*?  return Py_NotImplemented;\n\}\n", re.M)


def check_operator_fail_paths(src):
    """Every fail path of a wrapper that returns NotImplemented has been
    through one of the two operator patches above; a fail path of another
    shape means SWIG's output has changed under them."""
    paths = OPERATOR_FAIL_PATH.findall(src)
    expect("check_operator_fail_paths", len(paths))
    odd = [p for p in paths if "  PyErr_Clear();\n  Py_INCREF(Py_NotImplemented);\n" not in p]
    if odd:
        fail("check_operator_fail_paths: %d operator fail path(s) of an unknown shape, the first:\n%s"
             % (len(odd), odd[0]))
    return src


TYPE_NAMES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "type_names.tsv")
DESCRIPTOR = re.compile(r'(static swig_type_info _swigt_(_p_\w+) = \{"_p_\w+", ")([^"]*)(")')


def read_type_names(path=TYPE_NAMES):
    """The rows of tools/type_names.tsv: mangled name -> readable names in
    the order the type table lists them."""
    wanted = {}
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                mangled, names = line.rstrip("\n").split("\t")
                wanted[mangled] = names
    return wanted


def order_type_names(src, wanted=None):
    """SWIG 4.1.1 lists a descriptor's readable names in an order of its own;
    the type table lists them as tools/type_names.tsv gives them (the runtime
    names a type by the last one, e.g. in the repr of a proxy). A row whose
    descriptor holds other names than the row stops the build; a row whose
    descriptor does not exist is stale (tests/module/test_type_names.py names
    it)."""
    if wanted is None:
        wanted = read_type_names()
    count = 0

    def repl(m):
        nonlocal count
        names = wanted.get(m.group(2))
        if names is None:
            return m.group(0)
        if set(names.split("|")) != set(m.group(3).split("|")):
            fail("order_type_names: type_names.tsv row %s lists %s, the descriptor holds %s"
                 % (m.group(2), names, m.group(3)))
        count += 1
        return m.group(1) + names + m.group(4)
    src = DESCRIPTOR.sub(repl, src)
    expect("order_type_names", count)
    return src


GET_SWIG_THIS = re.compile(
    r"SWIGRUNTIME SwigPyObject \*\nSWIG_Python_GetSwigThis\(PyObject \*pyobj\) *\n\{\n(?:(?!lookup_this).)*?\n\}\n", re.S)

GET_SWIG_THIS_BODY = """\
extern "C++" {
namespace zn { namespace rt { PyObject *lookup_this(PyObject *obj); } }
}

SWIGRUNTIME SwigPyObject *
SWIG_Python_GetSwigThis(PyObject *pyobj)
{
  PyObject *obj;
  if (SwigPyObject_Check(pyobj))
    return (SwigPyObject *) pyobj;
  obj = zn::rt::lookup_this(pyobj);
  if (obj && !SwigPyObject_Check(obj))
    return SWIG_Python_GetSwigThis(obj);
  return (SwigPyObject *) obj;
}
"""


def look_up_this_without_raising(src):
    """SWIG 4.1.1 finds a proxy's object with a plain attribute get of `this`
    and clears the AttributeError when there is none: on every new proxy
    instance and for every number an overload trial tries as a pointer. The
    runtime's lookup (zn::rt::lookup_this) refuses built-in objects first and
    reports absence without making an exception."""
    src, count = GET_SWIG_THIS.subn(lambda m: GET_SWIG_THIS_BODY, src)
    expect("look_up_this_without_raising", count, 1)
    return src


THIS_NAME = '    Swig_This_global = SWIG_Python_str_FromChar("this");\n'


def intern_this_name(src):
    """The name `this` that the runtime reads and stores on every proxy is an
    interned string: Python interns an attribute name on every store and
    compares interned names by identity, so a plain string costs a lookup in
    the interned table at each new proxy."""
    expect("intern_this_name", src.count(THIS_NAME), 1)
    return src.replace(THIS_NAME, '    Swig_This_global = PyUnicode_InternFromString("this");\n')


NUMBER_READ = re.compile(
    r"(    (double|unsigned long|unsigned long long|long|long long) v = PyLong_As\w+\(obj\);\n"
    r"    if \()!PyErr_Occurred\(\)\) \{\n")


def read_numbers_without_error_queries(src):
    """SWIG's number conversions ask PyErr_Occurred() after every read of a
    Python int, a thread-state lookup on every argument (twice in an overload
    set: the dispatcher's test, then the conversion). The read returns -1 on
    failure and only then is the question needed, as CPython's own callers
    do it."""
    def repl(m):
        return m.group(1) + "v != (%s)-1 || !PyErr_Occurred()) {\n" % m.group(2)
    src, count = NUMBER_READ.subn(repl, src)
    expect("read_numbers_without_error_queries", count)
    return src


INT_READ = re.compile(
    r"(if \(PyLong_Check\(obj\)\) \{\n)    (double|unsigned long|unsigned long long|long|long long) v = "
    r"(PyLong_As\w+)\(obj\);\n")


def read_small_ints_inline(src):
    """A Python int of one digit (below 2**30 in magnitude: every index,
    size and flag argument) is read in place instead of through a call into
    the interpreter; larger ones, and negative values for unsigned types
    (which raise), take the interpreter's path as before."""
    def repl(m):
        kind, read = m.group(2), m.group(3)
        small = "PyUnstable_Long_IsCompact((PyLongObject *)obj)"
        if kind.startswith("unsigned"):
            small += " && PyUnstable_Long_CompactValue((PyLongObject *)obj) >= 0"
        return (m.group(1) + "    %s v;\n    if (%s)\n      v = (%s)PyUnstable_Long_CompactValue((PyLongObject *)obj);\n"
                "    else\n      v = %s(obj);\n" % (kind, small, kind, read))
    src, count = INT_READ.subn(repl, src)
    expect("read_small_ints_inline", count)
    return src


SWIG_REGISTER = re.compile(
    r"(SWIGINTERN PyObject \*\w+_swigregister\(PyObject \*)SWIGUNUSEDPARM\(self\)(, PyObject \*args\) \{\n"
    r"  PyObject \*obj;\n"
    r"  if \(!SWIG_Python_UnpackTuple\(args, \"swigregister\", 1, 1, &obj\)\) return NULL;\n"
    r"  SWIG_TypeNewClientData\(\w+, SWIG_NewClientData\(obj\)\);\n)"
    r"  return SWIG_Py_Void\(\);\n")


def construct_proxies_without_a_frame(src):
    """A proxy class's `__init__(self, *args)` is a Python frame that packs
    its arguments and calls new_<Class> and <Class>_swiginit through two
    attribute lookups: about three times the cost of making a complex number
    on its own. Each class's registration hands the class to the runtime
    (zn::rt::install_proxy_init), which puts a built-in making the same two
    calls in its place."""
    wanted = src.count("_swigregister(PyObject *")
    src, count = SWIG_REGISTER.subn(
        lambda m: m.group(1) + "self" + m.group(2) +
        "  if (!zn::rt::install_proxy_init(self, obj)) return NULL;\n  return SWIG_Py_Void();\n", src)
    expect("construct_proxies_without_a_frame", count, wanted)
    return src


CLASS_TYPE = re.compile(
    r"SWIGINTERN PyObject \*\w+_swigregister\(PyObject \*self, PyObject \*args\) \{\n"
    r"  PyObject \*obj;\n"
    r"  if \(!SWIG_Python_UnpackTuple\(args, \"swigregister\", 1, 1, &obj\)\) return NULL;\n"
    r"  SWIG_TypeNewClientData\((\w+), SWIG_NewClientData\(obj\)\);\n")
INITIALIZE_MODULE = "  SWIG_InitializeModule(0);\n"


def register_class_types_at_init(src):
    """Whether a pointer object holds an object of a class (bytes with
    invariants of their own, never a buffer for raw writes) is known from the
    type alone. SWIG learns it only when pyzenv.py registers the proxy
    classes; with the extension imported alone the type table knows nothing
    of it. The module's initialisation hands the runtime every type that has
    a proxy class, from the registrations themselves."""
    if "zn::rt::register_class_types" in src:
        fail("register_class_types_at_init: the initialisation already registers the class types")
    types = sorted(set(CLASS_TYPE.findall(src)))
    expect("register_class_types_at_init", len(types), src.count("_swigregister(PyObject *"))
    expect("register_class_types_at_init", src.count(INITIALIZE_MODULE), 1)
    table = "".join("      %s,\n" % t for t in types)
    return src.replace(INITIALIZE_MODULE, INITIALIZE_MODULE + (
        "  {\n"
        "    swig_type_info *const zn_class_types[] = {\n" + table + "    };\n"
        "    zn::rt::register_class_types(zn_class_types, sizeof zn_class_types / sizeof *zn_class_types);\n"
        "  }\n"), 1)


HOLDER_CAST = re.compile(
    r"(static void \*_p_std__shared_ptrT_\w+To_p_std__shared_ptrT_\w+\(void \*x, int \*newmemory\) \{\n)"
    r"(    \*newmemory = SWIG_CAST_NEW_MEMORY;\n)")


def cast_no_empty_holder(src):
    """SWIG's up-cast of a shared-pointer holder (a derived class's holder to
    its base's) copies the holder behind the pointer it is given, also the
    null pointer of a proxy whose holder its delete released, when that proxy
    reaches a base entry. The cast of a null pointer is a null pointer and
    makes no memory; the entry then sees no object."""
    src, count = HOLDER_CAST.subn(lambda m: m.group(1) + "    if (!x) return 0;\n" + m.group(2), src)
    expect("cast_no_empty_holder", count)
    return src


CHAR_POINTER_TEXT = (
    "      if (SWIG_ConvertPtr(obj, &vptr, pchar_descriptor, 0) == SWIG_OK) {\n"
    "\tif (cptr) *cptr = (char *) vptr;\n"
    "\tif (psize) *psize = vptr ? (strlen((char *)vptr) + 1) : 0;\n")

CHAR_POINTER_TEXT_BOUNDED = (
    "      if (SWIG_ConvertPtr(obj, &vptr, pchar_descriptor, 0) == SWIG_OK) {\n"
    "\tsize_t zn_length = 0;\n"
    "\tif (vptr && (cptr || psize) && !zn::rt::text_length(obj, vptr, &zn_length)) return SWIG_ValueError;\n"
    "\tif (cptr) *cptr = (char *) vptr;\n"
    "\tif (psize) *psize = vptr ? zn_length + 1 : 0;\n")

STRING_FROM_CHARS = (
    "  char* buf = 0 ; size_t size = 0; int alloc = SWIG_OLDOBJ;\n"
    "  if (SWIG_IsOK((SWIG_AsCharPtrAndSize(obj, &buf, &size, &alloc)))) {\n")

STRING_ARGUMENT_FAIL = re.compile(
    r"(    res(\d+) = SWIG_AsPtr_std_string\(swig_obj\[\d+\], &ptr\);\n"
    r"    if \(!SWIG_IsOK\(res\2\)\) \{\n"
    r"      SWIG_exception_fail\(SWIG_ArgError\(res\2\), )(\"in method '[^\n]*'\")\);")


def bound_char_pointer_texts(src):
    """SWIG reads the text behind a `char *` pointer object (a `char *` or
    `std::string` argument given one) with strlen, past the end of what the
    object reaches when no NUL lies within it. The text is measured within
    the pointer object's recorded extent (zn::rt::text_length); one with no
    NUL within it is refused with ValueError "... holds no NUL within its
    extent", as the runtime's own text arguments do. The overload test (no
    text asked for) reads nothing and still accepts it, so the chosen
    candidate raises."""
    expect("bound_char_pointer_texts (SWIG_AsCharPtrAndSize)", src.count(CHAR_POINTER_TEXT), 1)
    src = src.replace(CHAR_POINTER_TEXT, CHAR_POINTER_TEXT_BOUNDED)
    expect("bound_char_pointer_texts (SWIG_AsPtr_std_string)", src.count(STRING_FROM_CHARS), 1)
    src = src.replace(STRING_FROM_CHARS,
                      "  char* buf = 0 ; size_t size = 0; int alloc = SWIG_OLDOBJ;\n"
                      "  int zn_res = SWIG_AsCharPtrAndSize(obj, &buf, &size, &alloc);\n"
                      "  if (zn_res == SWIG_ValueError) return zn_res;\n"
                      "  if (SWIG_IsOK(zn_res)) {\n")
    src, count = STRING_ARGUMENT_FAIL.subn(
        lambda m: "%sres%s == SWIG_ValueError ? %s \" holds no NUL within its extent\" : %s);"
        % (m.group(1), m.group(2), m.group(3), m.group(3)), src)
    expect("bound_char_pointer_texts (std::string arguments)", count)
    return src


TEXT_ENCODING = (
    "    obj = PyUnicode_AsUTF8String(obj);\n"
    "    if (!obj)\n"
    "      return SWIG_TypeError;\n")


def hold_interrupts_in_text_conversions(src):
    """SWIG's text conversion leaves the error of a str it cannot encode set
    and answers a wrong type, so a text argument given a str whose UTF-8
    form finds no memory raises TypeError (and an overload test leaves the
    error set for the next). The error goes through the runtime's
    conversion-error step (zn::rt::drop_conversion_error): a lone surrogate
    stays a wrong type, MemoryError reaches the caller."""
    expect("hold_interrupts_in_text_conversions", src.count(TEXT_ENCODING), 1)
    return src.replace(TEXT_ENCODING,
                       "    obj = PyUnicode_AsUTF8String(obj);\n"
                       "    if (!obj) {\n"
                       "      zn::rt::drop_conversion_error();\n"
                       "      return SWIG_TypeError;\n"
                       "    }\n")


CONVERT_PTR_HEAD = "SWIGRUNTIME int\nSWIG_Python_ConvertPtrAndOwn(PyObject *obj, void **ptr, swig_type_info *ty, int flags, int *own) {\n"
CONVERT_PTR_FOUND = (
    "      if (flags & SWIG_POINTER_CLEAR) {\n"
    "        sobj->ptr = 0;\n"
    "      }\n"
    "      res = SWIG_OK;\n")


def log_pointer_conversions(src):
    """Every proxy object SWIG's pointer conversion finds goes into the
    runtime's conversion log (module/arg_scope.h), with what it holds and the
    pointer the conversion gives, so that a wrapper can tell after its last
    conversion whether Python code run by a later one freed or moved an
    argument it converted before."""
    if "zn::rt::log_converted" in src:
        fail("log_pointer_conversions: the conversion already logs")
    expect("log_pointer_conversions (head)", src.count(CONVERT_PTR_HEAD), 1)
    expect("log_pointer_conversions (found)", src.count(CONVERT_PTR_FOUND), 1)
    src = src.replace(CONVERT_PTR_HEAD, 'extern "C++" {\n#include "module/arg_scope.h"\n}\n\n' + CONVERT_PTR_HEAD)
    return src.replace(CONVERT_PTR_FOUND, CONVERT_PTR_FOUND +
                       "      zn::rt::log_converted(obj, sobj, sobj->ptr, ptr ? *ptr : sobj->ptr);\n")


# A function of the wrapper section: its head (one line ending with its
# opening brace) and its body up to the brace that ends it, alone on a line.
WRAPPER_FUNCTION = re.compile(r"^(SWIGINTERN (?:PyObject \*|int )\w+\([^\n]*\) \{\n)(.*?)^\}\n", re.M | re.S)


# The line SWIG writes between a wrapper's local declarations and its code.
LOCALS_END = "\n  \n"


def split_locals(what, name, body):
    """A wrapper's body as (its local declarations up to the line that ends
    them, its code)."""
    at = body.find(LOCALS_END)
    if at < 0:
        fail("%s: %s has no line between its declarations and its code" % (what, name))
    return body[:at + len(LOCALS_END)], body[at + len(LOCALS_END):]


def declare_argument_scopes(src):
    """A wrapper (a variable's accessors included) whose typemaps or
    %exception name its argument scope (zn_scope: module/runtime.i) declares
    it where its code starts, before any conversion: the scope's log starts
    there and ends with the call (or with the code that converts and calls,
    keep_exceptions_inside_wrappers)."""
    count = 0

    def repl(m):
        nonlocal count
        if "zn_scope." not in m.group(2) or "zn::rt::ArgScope zn_scope;" in m.group(2):
            return m.group(0)
        count += 1
        decls, code = split_locals("declare_argument_scopes", m.group(1).strip(), m.group(2))
        return m.group(1) + decls + "  zn::rt::ArgScope zn_scope;\n" + code + "}\n"
    src = WRAPPER_FUNCTION.sub(repl, src)
    expect("declare_argument_scopes", count)
    return src


CATCH_REST = "ZN_CATCH_REST"
RESULT_TAIL = "\n  return resultobj;\nfail:\n"
# Where a wrapper's fail path ends its cleanup: plain, or the operator form of
# let_library_errors_through_operators.
FAIL_CLEANUP_END = re.compile(r"^  (?:return NULL;\n|if \(zn::rt::pending_is_translated\(\))", re.M)
DISPATCHER_ARGS = re.compile(r"  Py_ssize_t argc;\n  PyObject \*argv\[\d+\] = \{\n    0\n  \};\n")


def keep_exceptions_inside_wrappers(src):
    """SWIG's wrappers catch what the library call throws (the shared
    %exception), but the code around it is C++ too: converting an argument,
    copying a by-value result into its new proxy (`new T(result)`), anchoring
    a view, a dispatcher's type tests. An exception there (an allocation
    that fails) would leave the extern "C" function and end the process.
    Every wrapper's code runs inside `try`, its catch clause (ZN_CATCH_REST,
    module/runtime.h) translating the exception as the library's: up to its
    cleanup of converted arguments, a failure drops the result made so far
    and goes on to the fail path (which frees them); after that cleanup (the
    `ret` typemaps), it drops the result and returns. A dispatcher's type
    tests and its fail path run inside `try` with its trials (ArgTrials,
    module/arg_scope.h), which drop what the tests logged and raise an
    interrupt a test met."""
    if CATCH_REST in src:
        fail("keep_exceptions_inside_wrappers: the wrappers already catch everything")
    start, end = wrapper_section(src)
    wrappers = dispatchers = 0

    def repl(m):
        nonlocal wrappers, dispatchers
        head, body = m.group(1), m.group(2)
        name = head.strip()
        if RESULT_TAIL in body:
            wrappers += 1
            decls, code = split_locals("keep_exceptions_inside_wrappers", name, body)
            code, _, fail_path = code.partition(RESULT_TAIL)
            code += "\n"
            cleanup_end = FAIL_CLEANUP_END.search(fail_path)
            if not cleanup_end:
                fail("keep_exceptions_inside_wrappers: %s has a fail path of an unknown shape" % name)
            cleanup = fail_path[:cleanup_end.start()]
            rest = ""
            if cleanup:
                at = code.rfind(cleanup)
                if at < 0:
                    fail("keep_exceptions_inside_wrappers: %s cleans up otherwise on success than on failure" % name)
                code, rest = code[:at], code[at + len(cleanup):]
            out = (head + decls + "  try {\n" + code + "  }\n  " + CATCH_REST +
                   "(Py_CLEAR(resultobj); SWIG_fail)\n" + cleanup)
            if rest.strip():
                out += "  try {\n" + rest + "  }\n  " + CATCH_REST + "(Py_CLEAR(resultobj); return NULL)\n"
            return out + RESULT_TAIL[1:] + fail_path + "}\n"
        if DISPATCHER_ARGS.match(body):
            dispatchers += 1
            decls, code = split_locals("keep_exceptions_inside_wrappers", name, body)
            return (head + decls + "  try {\n  zn::rt::ArgTrials zn_trials;\n" + code + "  }\n  " + CATCH_REST +
                    "(return NULL)\n}\n")
        return m.group(0)
    section = WRAPPER_FUNCTION.sub(repl, src[start:end])
    expect("keep_exceptions_inside_wrappers (wrappers)", wrappers)
    expect("keep_exceptions_inside_wrappers (dispatchers)", dispatchers)
    return src[:start] + section + src[end:]


AFFINE_3D_DISPATCHER = re.compile(
    r"(SWIGINTERN PyObject \*_wrap_get_affine_mat_3d\(PyObject \*self, PyObject \*args\) \{\n(?:.*\n)*?)"
    r"(  if \(argc == 6\) \{\n(?:    .*\n)*  \}\n)(  if \(argc == 6\) \{\n(?:    .*\n)*  \}\n)")


def try_point_vectors_first_for_six_affine_arguments(src):
    """get_affine_mat_3d with six arguments tries the ZnPoint3dVec form before
    the Mat form (with three and five, the Mat form first, as SWIG has it);
    SWIG ranks the two six-argument forms the other way round."""
    def repl(m):
        mat_form, vec_form = m.group(2), m.group(3)
        if "__SWIG_2(" not in mat_form or "__SWIG_4(" not in vec_form:
            fail("try_point_vectors_first_for_six_affine_arguments: the six-argument forms moved")
        return m.group(1) + vec_form + mat_form
    src, count = AFFINE_3D_DISPATCHER.subn(repl, src)
    expect("try_point_vectors_first_for_six_affine_arguments", count, 1)
    return src


INIT_APPEND = "      Py_DECREF(SwigPyObject_append((PyObject*) sthis, obj[1]));\n"


def refuse_foreign_objects_in_init(src):
    """The shared initialiser `<Class>_swiginit(self, made)` chains `made`
    behind the pointer object `self` already has. Chaining refuses anything
    but a pointer object with TypeError and returns NULL, which SWIG 4.1.1
    then released: a crash instead of the error."""
    expect("refuse_foreign_objects_in_init", src.count(INIT_APPEND), 1)
    return src.replace(INIT_APPEND, (
        "      PyObject *appended = SwigPyObject_append((PyObject*) sthis, obj[1]);\n"
        "      if (!appended) return NULL;\n"
        "      Py_DECREF(appended);\n"), 1)


# Applied in this order; each stops the build when it finds nothing to change.
PATCHES = [
    add_instance_method_entry,
    let_library_errors_through_operators,
    clear_count_errors_in_operator_dispatchers,
    check_operator_fail_paths,
    order_type_names,
    look_up_this_without_raising,
    intern_this_name,
    read_numbers_without_error_queries,
    read_small_ints_inline,
    construct_proxies_without_a_frame,
    register_class_types_at_init,
    cast_no_empty_holder,
    try_point_vectors_first_for_six_affine_arguments,
    bound_char_pointer_texts,
    log_pointer_conversions,
    declare_argument_scopes,
    refuse_foreign_objects_in_init,
    keep_exceptions_inside_wrappers,
    hold_interrupts_in_text_conversions,
]


# ---- the split -------------------------------------------------------------

SLOT_MARK = "/* zn-slot: %s */"
SLOT = re.compile(r"^/\* zn-slot: (\S+) \*/\n", re.M)
INCLUDE_LINE = re.compile(r'^(\s*)(%include\s+["<]([^">]+)[">])', re.M)


def mark_slots(top):
    """The top interface file with a slot marker for the wrapper section and
    one for the init section (where the constants are set) in front of each
    %include, on the same line."""
    text, count = INCLUDE_LINE.subn(
        lambda m: '%s%%insert("wrapper") %%{%s%%} %%insert("init") %%{%s%%} %s'
        % (m.group(1), SLOT_MARK % m.group(3), SLOT_MARK % m.group(3), m.group(2)), top)
    expect("mark_slots", count)
    return text


WRAPPER_HEAD = re.compile(r"^SWIGINTERN [\w\s]*?\**\s*(\w+)\(", re.M)
OVERLOAD = re.compile(r"^(\w+)__SWIG_\d+$")
# Helper functions of the header section whose head SWIG writes on one line
# (the %extend bodies); the body runs to the matching brace, which ends its
# line.
HELPER_HEAD = re.compile(r"^SWIGINTERN [^\n;{}]*?\b(\w+)\([^\n;{}]*\)\s*(?:const\s*)?\{", re.M)
LEXEME = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*|/\*.*?\*/|[{}]', re.S)
WORD = re.compile(r"\w+")

# Bytes of wrapper functions per part: the number of parts grows with the
# wrapper, one part for every PART_BYTES (about 1.5 s of compile time at -O1),
# up to the number of files the build declares. A family larger than this is
# cut into as many pieces, by overload set.
PART_BYTES = 400_000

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


def stable_hash(text):
    return int.from_bytes(hashlib.md5(text.encode()).digest()[:8], "little")


def jump_hash(key, buckets):
    """Jump consistent hash: a key keeps its bucket when buckets are added,
    except for the share that moves into the new ones."""
    b, j = -1, 0
    while j < buckets:
        b = j
        key = (key * 2862933555777941757 + 1) & 0xFFFFFFFFFFFFFFFF
        j = int((b + 1) * (float(1 << 31) / float((key >> 33) + 1)))
    return b


def part_count(function_bytes, max_parts):
    return max(2, min(max_parts, 1 + -(-function_bytes // PART_BYTES)))


EXTERN_OPEN = '#ifdef __cplusplus\nextern "C" {\n#endif\n'


def wrapper_section(src):
    """Where the wrapper functions stand: (start, end), from the extern "C"
    that opens them to the method table."""
    first_wrap = src.find("SWIGINTERN PyObject *_wrap_")
    if first_wrap < 0:
        fail("wrapper_section: no wrapper functions found")
    region = src.rindex(EXTERN_OPEN, 0, first_wrap)
    between = SLOT.sub("", src[region + len(EXTERN_OPEN):first_wrap])
    if between.strip():
        fail('wrapper_section: wrapper functions do not open with extern "C"')
    return region, src.index(METHOD_TABLE_HEAD)


def slotted_functions(src):
    """The functions of the wrapper section in their order, each with the
    slot it stands in (the %include of the top interface file it comes
    from): [(slot, name, text)], their texts without the slot markers."""
    start, end = wrapper_section(src)
    raw = src[start + len(EXTERN_OPEN):end]
    marks = []          # (offset in the section without markers, slot)
    removed = 0
    for m in SLOT.finditer(raw):
        marks.append((m.start() - removed, m.group(1)))
        removed += len(m.group(0))
    if not marks:
        fail("slotted_functions: no slot markers in the wrapper section (run SWIG on the `slots` copy)")
    body = SLOT.sub("", raw)
    heads = list(WRAPPER_HEAD.finditer(body))
    out = []
    k = 0
    slot = ""
    for i, m in enumerate(heads):
        while k < len(marks) and marks[k][0] <= m.start():
            slot = marks[k][1]
            k += 1
        end = heads[i + 1].start() if i + 1 < len(heads) else len(body)
        out.append((slot, m.group(1), body[m.start():end]))
    return out


def split_wrapper(src, max_parts):
    """Splits the generated wrapper into translation units: the common prefix
    (runtime, helpers, user code) stands in every part; the method table,
    type tables, module initialisation and variable-link accessors go into
    part 0; every other wrapper function goes, with its whole overload set,
    to a part chosen by its family (the %include slot it comes from) and,
    in a large family, by the name of its overload set. Neither depends on
    any other family, so an edit inside one family changes only that
    family's parts and part 0. Returns `max_parts` texts; the parts beyond
    the number the wrapper's size asks for are empty."""
    region, table_at = wrapper_section(src)
    prefix = src[:region]
    tail = src[table_at:]
    table = tail[:tail.index("};")]
    entries = set(re.findall(r'\{ "\w+", (\w+),', table))

    # file-scope runtime state of the prefix becomes shared inline variables
    prefix = re.sub(r"^static (?!inline)", "inline ", prefix, flags=re.M)

    # one unit per function, tagged with its slot; an overload set (its
    # overloads and their dispatcher) is never split. Functions the tail
    # refers to by name other than through the method table (variable-link
    # accessors) stay with the tail in part 0.
    units = []          # (slot, group key, text)
    slot_bytes = {}
    for slot, name, text in slotted_functions(src):
        if name in entries:
            text = text.replace("SWIGINTERN PyObject *", "ZN_WRAPPER PyObject *", 1)
        ov = OVERLOAD.match(name)
        key = ov.group(1) if ov else name
        if name.startswith("Swig_var_") or name not in entries and not ov:
            key = None
        units.append((slot, key, text))
        if key is not None:
            slot_bytes[slot] = slot_bytes.get(slot, 0) + len(text)

    parts = part_count(sum(slot_bytes.values()), max_parts)
    chunks = [[] for _ in range(max_parts)]
    for slot, key, text in units:
        if key is None:
            chunks[0].append(text)
            continue
        # a family lands on one part, or a large one on consecutive parts,
        # cut by the hash of the overload set's name
        pieces = max(1, -(-slot_bytes[slot] // PART_BYTES))
        piece = stable_hash(key) % pieces
        chunks[1 + (jump_hash(stable_hash(slot), parts - 1) + piece) % (parts - 1)].append(text)

    prefix, helpers = move_helpers(prefix, tail, chunks)

    decls = "".join("ZN_WRAPPER PyObject *%s(PyObject *, PyObject *);\n" % n
                    for n in sorted(entries))
    out = []
    for k in range(max_parts):
        if k >= parts:
            out.append("// Wrapper part %d: empty while the wrapper needs %d parts.\n" % (k, parts))
            continue
        text = SHARED_LINKAGE + prefix + "".join(helpers[k]) + EXTERN_OPEN + "".join(chunks[k])
        if k == 0:
            text += decls + tail
        else:
            text += '#ifdef __cplusplus\n}\n#endif\n'
        out.append(text)
    return out


def helper_functions(prefix):
    """The one-line-head helper functions of the prefix at file scope, each
    up to the end of the line of its closing brace."""
    depth = 0
    pos = 0
    heads = {m.start(): m for m in HELPER_HEAD.finditer(prefix)}
    starts = sorted(heads)
    i = 0
    for lx in LEXEME.finditer(prefix):
        while i < len(starts) and starts[i] < lx.start():
            h = heads[starts[i]]
            i += 1
            if depth != 0 or h.start() < pos:
                continue
            end = matching_brace(prefix, h.end())
            if end is not None:
                yield h.start(), end, h.group(1)
                pos = end
        tok = lx.group(0)
        if tok == "{":
            depth += 1
        elif tok == "}":
            depth -= 1


def matching_brace(text, at):
    """The end of the line that closes the brace opened just before `at`,
    when that brace ends its line; else None."""
    depth = 1
    for lx in LEXEME.finditer(text, at):
        tok = lx.group(0)
        if tok == "{":
            depth += 1
        elif tok == "}":
            depth -= 1
            if depth == 0:
                s = lx.start()
                return s + 2 if text.startswith("}\n", s) else None
    return None


def move_helpers(prefix, tail, chunks):
    """A helper function of the header section (an %extend body) that only
    wrapper functions call moves from the common prefix into the parts that
    call it, so that adding or changing one changes only those parts. Returns
    the prefix without them and each part's helpers, in prefix order."""
    found = list(helper_functions(prefix))
    rest, last = [], 0
    for start, end, _ in found:
        rest.append(prefix[last:start])
        last = end
    rest.append(prefix[last:])
    # a helper that the rest of the prefix, the tail or another helper names
    # stays where it is
    elsewhere = set(WORD.findall("".join(rest))) | set(WORD.findall(tail))
    for start, end, name in found:
        elsewhere |= set(WORD.findall(prefix[start:end])) - {name}
    part_words = [set(WORD.findall("".join(c))) for c in chunks]
    helpers = [[] for _ in chunks]
    keep, last = [], 0
    for start, end, name in found:
        users = [k for k, words in enumerate(part_words) if name in words]
        if name in elsewhere or not users:
            continue
        keep.append(prefix[last:start])
        last = end
        for k in users:
            helpers[k].append(prefix[start:end])
    keep.append(prefix[last:])
    return "".join(keep), helpers


def write_parts(src, outdir, parts):
    """Writes the wrapper as `parts` translation units (1: unchanged); a unit
    whose text did not change keeps its time stamp, so only changed parts
    recompile."""
    texts = [src] if parts == 1 else split_wrapper(src, parts)
    for i, text in enumerate(texts):
        write_if_changed("%s/pyzenv_wrap_%d.cxx" % (outdir, i), text)


def main(argv):
    if len(argv) == 4 and argv[1] == "slots":
        with open(argv[2]) as f:
            write_if_changed(argv[3], mark_slots(f.read()))
        return
    if len(argv) != 4:
        fail("usage: patch_wrapper.py slots TOP.i OUT.i | patch_wrapper.py WRAP.cxx OUTDIR MAXPARTS")
    wrap, outdir, parts = argv[1], argv[2], int(argv[3])
    with open(wrap) as f:
        src = f.read()
    for patch in PATCHES:
        src = patch(src)
    write_parts(src, outdir, parts)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except PatchError as e:
        sys.exit(str(e))
