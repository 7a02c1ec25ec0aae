"""What every entry of _pyzenv takes, read from the generated sources.

The generated wrapper (build/module/gen/pyzenv_wrap.cxx) holds for each
entry its argument-count check, the conversion of each argument (number
conversions, pointer conversions with their type descriptors, sequence
conversions, text readers) and the argument texts with the C++ types; the
dispatchers of overloaded entries call one function per form. Entries whose
code the wrapper does not hold (the generated relation and measure
dispatchers) are read from the prototype lists of their texts.

Nothing here names an entry: a new family's entries are read the same way.
The result is a plain dictionary (JSON-able), cached beside the wrapper.
"""
import glob
import json
import os
import re

# ---- C++ types ---------------------------------------------------------------

# The number conversions of the wrapper, by SWIG's name of the C type.
NUMBER_KINDS = {
    "int": "int32", "unsigned_SS_int": "uint32", "short": "int16", "unsigned_SS_short": "uint16",
    "signed_SS_char": "int8", "unsigned_SS_char": "uint8", "char": "char", "long": "int64",
    "long_SS_long": "int64", "unsigned_SS_long": "uint64", "unsigned_SS_long_SS_long": "uint64",
    "ptrdiff_t": "int64", "size_t": "uint64", "bool": "bool", "float": "float", "double": "double",
}

# Number types as prototype texts spell them.
TYPE_WORDS = {
    "int": "int32", "unsigned int": "uint32", "short": "int16", "unsigned short": "uint16",
    "signed char": "int8", "unsigned char": "uint8", "uchar": "uint8", "schar": "int8", "ushort": "uint16",
    "char": "char", "long": "int64", "long long": "int64", "unsigned long": "uint64", "int64": "int64",
    "uint64": "uint64", "unsigned long long": "uint64", "size_t": "uint64", "ptrdiff_t": "int64",
    "std::size_t": "uint64", "bool": "bool", "float": "float", "double": "double", "float16_t": "float",
    "zenv::float16_t": "float", "int8_t": "int8", "uint8_t": "uint8", "int16_t": "int16", "uint16_t": "uint16",
    "int32_t": "int32", "uint32_t": "uint32", "int64_t": "int64", "uint64_t": "uint64",
}

TEXT_TYPES = ("char const *", "char *", "std::string", "std::string const &", "char const *const",
              "zenv::String", "zenv::String const &")


def split_params(text):
    """Top-level comma split of a parameter list (templates and parentheses
    nest)."""
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch in "<([":
            depth += 1
        elif ch in ">)]":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


def base_type(t):
    """A C++ type text without references, top-level const and trailing
    pointer stars: (base, stars)."""
    t = t.strip()
    t = re.sub(r"\s*&&?$", "", t)
    t = re.sub(r"\s+const$", "", t)
    t = re.sub(r"^const\s+", "", t)
    stars = 0
    while True:
        t = re.sub(r"\s+const$", "", t.strip())
        if t.endswith("*"):
            stars += 1
            t = t[:-1].strip()
        else:
            break
    t = re.sub(r"^const\s+", "", t)
    t = re.sub(r"\s+const$", "", t)
    return t, stars


class Types:
    """The type table of the wrapper: descriptors with their readable
    names, and what each descriptor's conversion also accepts (cast lists)."""

    def __init__(self, names, casts):
        self.names = names    # mangled -> [readable names]
        self.casts = casts    # mangled -> [mangled it accepts]
        self.by_name = {}
        for mangled, ns in names.items():
            for n in ns:
                self.by_name.setdefault(n.replace(" ", ""), mangled)

    def descriptor(self, type_text):
        """The descriptor of a pointer type text, or None."""
        return self.by_name.get(type_text.replace(" ", ""))


DESCRIPTOR = re.compile(r'^static swig_type_info _swigt_(_p_\w+) = \{"_p_\w+", "([^"]*)"', re.M)
CAST_LIST = re.compile(r"^static swig_cast_info _swigc_(_p_\w+)\[\] = \{(.*)\};$", re.M)
CAST_ITEM = re.compile(r"\{&_swigt_(_p_\w+),")


def read_types(src):
    names = {m.group(1): m.group(2).split("|") for m in DESCRIPTOR.finditer(src)}
    casts = {m.group(1): CAST_ITEM.findall(m.group(2)) for m in CAST_LIST.finditer(src)}
    return Types(names, casts)


def kind_of_type(t, types):
    """An argument description from a C++ type text alone."""
    t = t.strip()
    if t in TEXT_TYPES or base_type(t) == ("char", 1) or base_type(t)[0] == "std::string":
        return {"kind": "text", "type": t}
    base, stars = base_type(t)
    plain = re.sub(r"^enum\s+", "", base)
    if t == "PySliceObject *":
        return {"kind": "slice", "type": t}
    if stars == 0 and re.search(r"::(const_)?(reverse_)?iterator$", plain):
        return {"kind": "ptr", "desc": types.descriptor("swig::SwigPyIterator *"), "type": t}
    if stars == 0:
        if plain in TYPE_WORDS:
            return {"kind": "num", "num": TYPE_WORDS[plain], "type": t}
        if re.search(r"::(size_type)$", plain):
            return {"kind": "num", "num": "uint64", "type": t}
        if re.search(r"::(difference_type)$", plain):
            return {"kind": "num", "num": "int64", "type": t}
        m = re.match(r"std::(?:vector|list)<\s*(enum\s+)?(.*?)\s*>::value_type$", plain)
        if m:
            inner = m.group(2)
            if m.group(1) or types.descriptor(inner + " *") is None:
                return {"kind": "num", "num": TYPE_WORDS.get(inner, "int32"), "type": t}
            return {"kind": "ptr", "desc": types.descriptor(inner + " *"), "type": t}
    desc = types.descriptor(base + " *" * max(stars, 1)) or types.descriptor(plain + " *" * max(stars, 1))
    if desc:
        seq = re.match(r"(std::(?:vector|list)<\s*(?:enum\s+)?(.*?)\s*(?:,std::allocator<.*>)?\s*>)$", plain)
        if stars == 0 and seq and "const" in t and "&" in t:
            return {"kind": "seq", "desc": desc, "elem": kind_of_type(seq.group(2), types), "type": t}
        return {"kind": "ptr", "desc": desc, "type": t}
    if stars == 0 and re.match(r"^(enum\s+)?[\w:]+$", base) and "::" in base:
        # a named type without descriptor is an enumeration (an int)
        return {"kind": "num", "num": "int32", "type": t}
    return {"kind": "any", "type": t}


# ---- the wrapper -------------------------------------------------------------

FUNCTION = re.compile(r"^SWIGINTERN PyObject \*(_wrap_\w+)\(PyObject \*self, (PyObject \*args|Py_ssize_t nobjs, "
                      r"PyObject \*\*swig_obj)\) \{\n(.*?)^\}\n", re.M | re.S)
TABLE_ENTRY = re.compile(r'\{ "(\w+)", (\w+), (METH_\w+(?:\|METH_\w+)*), ')
UNPACK = re.compile(r'SWIG_Python_UnpackTuple\(args, "\w+", (\d+), (\d+), (?:swig_obj|argv|0)\)')
NOBJS = re.compile(r"if \(\(nobjs < (\d+)\) \|\| \(nobjs > (\d+)\)\) SWIG_fail;")
ARG_TEXT = re.compile(r"argument (\d+) of type '([^']*)'")
LITERAL_JOIN = re.compile(r'"\s*"')
FORM_CALL = re.compile(r"return (_wrap_\w+__SWIG_\d+)\(")
ASVAL = re.compile(r"SWIG_AsVal_(\w+?)\(swig_obj\[(\d+)\]")
CONVERT = re.compile(r"SWIG_ConvertPtr\(swig_obj\[(\d+)\], [^,]+, *(SWIGTYPE_\w+)")
ASPTR = re.compile(r"swig::asptr\(swig_obj\[(\d+)\]")
TEXT_READ = re.compile(r"(?:zn::text::read_text|SWIG_AsCharPtrAndSize|PyUnicode_Check)\(swig_obj\[(\d+)\]")
PROTOTYPES = re.compile(r"overloaded function '(\w+)'\.\\n\"\s*\"  Possible C/C\+\+ prototypes are:\\n\"((?:\s*\"[^\"]*\")*)")
PROTOTYPE_LINE = re.compile(r'"    (.*?)\\n"')
# A data-member getter of a member by value: its result points into self.
MEMBER_VIEW = re.compile(r"result = \([^;]*\)& \(\(arg1\)->\w+\);")


def read_form(body, args_kind, types):
    """One form: its argument count range and each argument's description."""
    if args_kind == "PyObject *args":
        m = UNPACK.search(body)
        if m:
            lo, hi = int(m.group(1)), int(m.group(2))
        elif "swig_obj[0] = args;" in body:
            lo = hi = 1
        else:
            lo = hi = 0
    else:
        m = NOBJS.search(body)
        lo, hi = (int(m.group(1)), int(m.group(2))) if m else (0, 0)
    joined = LITERAL_JOIN.sub("", body)
    texts = {}
    for m in ARG_TEXT.finditer(joined):
        texts.setdefault(int(m.group(1)), m.group(2))
    args = []
    for k in range(hi):
        desc = None
        kind = None
        for m in ASVAL.finditer(body):
            if int(m.group(2)) == k:
                kind = {"kind": "num", "num": NUMBER_KINDS.get(m.group(1), "int64")}
                break
        if kind is None:
            for m in CONVERT.finditer(body):
                if int(m.group(1)) == k:
                    desc = m.group(2)[len("SWIGTYPE"):]
                    kind = {"kind": "ptr", "desc": desc}
                    break
        if kind is None and any(int(m.group(1)) == k for m in ASPTR.finditer(body)):
            kind = {"kind": "seq"}
        if kind is None and any(int(m.group(1)) == k for m in TEXT_READ.finditer(body)):
            kind = {"kind": "text"}
        text = texts.get(k + 1)
        from_text = kind_of_type(text, types) if text else {"kind": "any"}
        if kind is None:
            kind = from_text
        elif kind["kind"] == "seq":
            kind = from_text if from_text["kind"] == "seq" else dict(from_text, kind="seq")
        if text:
            kind["type"] = text
        args.append(kind)
    form = {"min": lo, "max": hi, "args": args}
    if MEMBER_VIEW.search(body):
        form["view"] = True
    return form


def prototype_forms(lines, types):
    """Forms from the prototype texts of an entry whose code the wrapper does
    not hold: free functions, or members of a class with a descriptor."""
    forms = []
    for line in lines:
        m = re.match(r"(.*?)\((.*)\)(\s*const)?$", line)
        if not m:
            continue
        params = [p for p in split_params(m.group(2)) if p and p != "void"]
        args = [kind_of_type(p, types) for p in params]
        owner = m.group(1).rsplit("::", 1)[0] if "::" in m.group(1) else ""
        desc = types.descriptor(owner + " *") if owner else None
        if desc:
            args.insert(0, {"kind": "ptr", "desc": desc, "type": owner + " *"})
        forms.append({"min": len(args), "max": len(args), "args": args})
    return forms


def read_entries(wrapper, extra_sources=()):
    """The entry table: {name: {"flags": ..., "forms": [...]}}, plus the type
    table under the key None-free name "__types__"."""
    with open(wrapper) as f:
        src = f.read()
    types = read_types(src)
    functions = {m.group(1): (m.group(2), m.group(3)) for m in FUNCTION.finditer(src)}
    table_at = src.index("static PyMethodDef SwigMethods[] = {")
    table = src[table_at:src.index("};", table_at)]
    prototypes = {}
    for text in [src] + [open(p).read() for p in extra_sources]:
        for m in PROTOTYPES.finditer(text):
            prototypes[m.group(1)] = PROTOTYPE_LINE.findall(m.group(2))
    entries = {}
    for name, func, flags in TABLE_ENTRY.findall(table):
        forms = []
        # (once: the wrapper converts its arguments in one pass, in order;
        # a dispatcher tests them first)
        once = False
        if func in functions:
            kind, body = functions[func]
            calls = FORM_CALL.findall(body)
            if calls:
                for c in dict.fromkeys(calls):
                    if c in functions:
                        forms.append(read_form(functions[c][1], functions[c][0], types))
            else:
                forms.append(read_form(body, kind, types))
                once = True
        elif name in prototypes:
            forms = prototype_forms(prototypes[name], types)
        entries[name] = {"flags": flags, "forms": forms}
        if once:
            entries[name]["once"] = True
    return {"entries": entries, "types": {"names": types.names, "casts": types.casts}}


def load(build_dir):
    """The entry table of the module built in `build_dir` (its wrapper and the
    generated dispatcher sources), cached beside the wrapper."""
    wrapper = os.path.join(build_dir, "module", "gen", "pyzenv_wrap.cxx")
    extra = sorted(glob.glob(os.path.join(build_dir, "gen", "**", "*_calls.cpp"), recursive=True))
    cache = os.path.join(build_dir, "module", "gen", "fuzz_entries.json")
    stamp = [os.path.getmtime(p) for p in [wrapper] + extra] + [os.path.getmtime(__file__)]
    try:
        with open(cache) as f:
            cached = json.load(f)
        if cached.get("stamp") == stamp:
            return cached
    except (OSError, ValueError):
        pass
    table = read_entries(wrapper, extra)
    table["stamp"] = stamp
    tmp = cache + ".%d" % os.getpid()
    with open(tmp, "w") as f:
        json.dump(table, f)
    os.replace(tmp, cache)
    return table
