#!/usr/bin/env python3
"""Write the API reference (docs/api.md) from what a build generated.

usage: gen_api.py BUILD_DIR OUT.md

Everything comes from the build tree and the interface files, nothing is
written by hand:
- the wrapper SWIG generated (BUILD_DIR/module/gen/pyzenv_wrap.cxx), with
  the patches of patch_wrapper.py applied, so each dispatcher lists its forms
  in the order the module tries them; each form's conversions give what
  Python may pass (read as the fuzz reads them, tools/fuzz/signatures.py)
  and the declaration it calls is the prototype text;
- the generated dispatchers of the geometry relations and measures and of
  the archive functions (BUILD_DIR/gen/**/*_calls.cpp), which try the forms
  of their prototype lists in that order;
- SWIG's companion module (BUILD_DIR/python/pyzenv.py): the classes, their
  bases, methods, attributes and constants, and the module functions, with
  the parameter names of the entries that have one form;
- the top interface file and the files it includes (the family of each
  %native entry);
- the constants the wrapper's init function sets, each under the slot marker
  of its family, with the value the built extension (BUILD_DIR/python) holds,
  and the enumerations of the library headers, so that each constant names
  the entries whose forms take its enumeration.
An entry's family is the %include slot of the top interface file it comes
from (the wrapper's slot markers); FAMILIES below gives each slot's page
under docs/architecture/ and the guide's example of it. A slot with public
entries and no row stops the generation.
"""
import ast
import glob
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "fuzz"))
import patch_wrapper as pw  # noqa: E402
import signatures as sig  # noqa: E402

ROOT = os.path.dirname(HERE)

# page under docs/architecture/, the guide's example of its family, the
# slots (%include lines of module/pyzenv.i) whose entries it explains
FAMILIES = [
    ("mat.md", "arrays-and-linear-algebra", ["core/buffer_pool.i", "core/mat_size.i", "core/mat.i"]),
    ("array-adapters.md", "arrays-and-linear-algebra", ["core/array.i"]),
    ("expressions.md", "arrays-and-linear-algebra",
     ["core/mat_expr.i", "core/mat_iterators.i", "core/mat_operators.i"]),
    ("value-types.md", "arrays-and-linear-algebra",
     ["core/rotated_rect.i", "core/range.i", "core/term_criteria.i", "core/stopwatch.i", "core/float16.i",
      "core/size.i", "core/rect.i", "core/point.i", "core/scalar.i"]),
    ("linalg.md", "arrays-and-linear-algebra",
     ["core/pca.i", "core/lda.i", "core/svd.i", "core/rng.i", "core/linalg.i", "core/clustering.i",
      "core/matx_ops.i", "core/matx.i", "core/vec.i"]),
    ("array-operations.md", "arrays-and-linear-algebra",
     ["imgproc/arithm.i", "imgproc/statistics.i", "imgproc/norm.i", "imgproc/layout.i", "imgproc/reorder.i",
      "imgproc/channels.i", "imgproc/transform.i", "imgproc/polar.i"]),
    ("numbers.md", "arrays-and-linear-algebra", ["imgproc/border.i"]),
    ("parallel.md", "threads-and-processes", ["core/parallel_body.i", "imgproc/parallel_for.i"]),
    ("dft.md", "arrays-and-linear-algebra", ["imgproc/spectral.i"]),
    ("containers.md", "arrays-and-linear-algebra", ["module/std.i", "containers/family.i", "containers/templates.i"]),
    ("module.md", "images-in-and-out-of-numpy",
     ["module/constants.i", "module/utility.i", "module/exceptions.i", "module/cvar.i",
      "module/geometry_exceptions.i", "module/numpy_bridge.i", "std_shared_ptr.i"]),
    ("image_files.md", "image-files-and-filters",
     ["io/hash.i", "io/viewer.i", "io/imgcodecs.i", "io/annotation.i"]),
    ("filters.md", "image-files-and-filters", ["imgproc/filter.i"]),
    ("histograms.md", "image-files-and-filters", ["imgproc/histogram.i"]),
    ("enhance.md", "image-files-and-filters", ["imgproc/enhance.i"]),
    ("local-enhance.md", "image-files-and-filters", ["imgproc/local_enhance.i"]),
    ("sharpness.md", "image-files-and-filters", ["imgproc/sharpness.i"]),
    ("color.md", "image-files-and-filters", ["imgproc/color.i"]),
    ("sampling.md", "image-files-and-filters",
     ["imgproc/subpix.i", "imgproc/roi_array.i", "imgproc/warp.i", "imgproc/crop.i", "imgproc/annulus.i"]),
    ("drawing.md", "image-files-and-filters", ["imgproc/drawing.i"]),
    ("contours.md", "blobs-and-regions", ["imgproc/contours.i"]),
    ("regions.md", "blobs-and-regions",
     ["imgproc/connected_components.i", "inspection/region.i", "inspection/region_logic.i"]),
    ("selection.md", "blobs-and-regions", ["inspection/selection.i"]),
    ("blobs.md", "blobs-and-regions", ["inspection/extract_blobs.i", "inspection/blob_exc.i"]),
    ("calipers.md", "calipers-and-finders",
     ["inspection/edge_polarity.i", "inspection/caliper.i", "inspection/measure_pairs.i"]),
    ("edge-finders.md", "calipers-and-finders",
     ["inspection/profile_caliper.i", "inspection/edge_score.i", "inspection/edge_width.i", "inspection/finders.i"]),
    ("edge-inspection.md", "calipers-and-finders",
     ["inspection/edge_records.i", "inspection/edge_inspect_results.i", "inspection/edge_inspect.i"]),
    ("codes.md", "codes", ["inspection/barcode.i", "inspection/code2d.i"]),
    ("matching.md", "template-matching",
     ["inspection/point_feat.i", "inspection/template_match.i", "inspection/match_template.i",
      "inspection/region_search.i"]),
    ("calib3d.md", "calibration",
     ["calib3d/photometric_stero.i", "calib3d/pose3d.i", "calib3d/boards.i", "calib3d/point_pair.i",
      "calib3d/camera.i", "calib3d/vision_system.i", "calib3d/camera_pack.i", "calib3d/single_calib.i",
      "calib3d/multi_calib.i", "calib3d/handeye.i", "calib3d/distortion.i", "calib3d/shapes3d.i",
      "calib3d/fit_models.i", "calib3d/range_images.i", "calib3d/ransac.i"]),
    ("archives.md", "archives", ["io/archive.i"]),
    ("geometry-types.md", "geometry-and-wkt",
     ["geometry/base.i", "geometry/constants.i", "geometry/angles.i", "geometry/sizes.i", "geometry/points.i",
      "geometry/vectors.i", "geometry/member_views.i", "geometry/pairs.i", "geometry/segments.i",
      "geometry/lines.i", "geometry/rects.i", "geometry/rotate_rects.i", "geometry/circles.i",
      "geometry/arcs.i", "geometry/point_sequences.i", "geometry/polygons.i", "geometry/matrix.i"]),
    ("geometry-relations.md", "geometry-and-wkt", ["geometry/relations.i"]),
    ("measures.md", "geometry-and-wkt",
     ["geometry/measures/measures.i", "geometry/setops/setops.i", "geometry/transforms.i",
      "geometry/point_arithmetic.i"]),
    ("wkt.md", "geometry-and-wkt", ["geometry/wkt.i"]),
    ("image-geometry.md", "geometry-and-wkt", ["geometry/matrix_builders.i", "geometry/pose.i"]),
]

COMMAND = "bash scripts/build.sh --api"


class ApiError(Exception):
    pass


def fail(msg):
    raise ApiError("gen_api.py: " + msg)


# ---- the interface files -----------------------------------------------------

INCLUDE = re.compile(r'^\s*%include\s+"([^"]+)"', re.M)
NATIVE = re.compile(r"^\s*%native\((\w+)\)", re.M)


def native_slots(root=ROOT):
    """The slot of every %native entry: the top-level %include whose file,
    or a file it includes, declares it."""
    def files_of(path, seen):
        if path in seen:
            return
        seen.add(path)
        for base in ("", "containers/"):
            full = os.path.join(root, base, path)
            if os.path.exists(full):
                yield full
                with open(full) as f:
                    text = f.read()
                for inc in INCLUDE.findall(text):
                    yield from files_of(inc, seen)
                return
    with open(os.path.join(root, "module", "pyzenv.i")) as f:
        top = f.read()
    out = {}
    for slot in INCLUDE.findall(top):
        for full in files_of(slot, set()):
            with open(full) as f:
                for name in NATIVE.findall(f.read()):
                    out.setdefault(name, slot)
    return out


# ---- the constants ------------------------------------------------------------

# a constant the init function sets: its name and the C++ expression of its
# value (an enumerator's qualified name, or a literal)
SET_CONSTANT = re.compile(r'^  SWIG_Python_SetConstant\(d, "(\w+)",\s*SWIG_From_\w+\('
                          r'(?:static_cast< [\w ]+ >)?\((.*)\)\)\);$', re.M)
INIT_HEAD = re.compile(r"^SWIG_init\(void\) \{$", re.M)
INIT_SLOT = re.compile(r"^ *" + re.escape(pw.SLOT_MARK).replace("%s", r"(\S+)") + "$", re.M)


def constant_slots(src):
    """The constants of the wrapper in the order the init function sets them:
    [(name, slot, expression)], each in the slot whose marker precedes it."""
    head = INIT_HEAD.search(src)
    if not head:
        fail("the wrapper has no init function")
    init = src[head.end():]
    events = sorted([(m.start(), "slot", m.group(1)) for m in INIT_SLOT.finditer(init)] +
                    [(m.start(), m.group(1), m.group(2)) for m in SET_CONSTANT.finditer(init)])
    if not any(kind == "slot" for _, kind, _ in events):
        fail("no slot markers in the wrapper's init function (run SWIG on the `slots` copy)")
    out, slot = [], None
    for _, kind, text in events:
        if kind == "slot":
            slot = text
        else:
            out.append((kind, slot, text.strip()))
    return out


SCOPE = re.compile(
    r"\b(?P<typedef>typedef\s+)?enum\s+(?P<scoped>class\s+|struct\s+)?(?P<enum>\w+)?\s*(?::\s*[\w:\s]+?)?\{"
    r"|\bnamespace\s+(?P<ns>[\w:]+)?\s*\{"
    r"|\b(?:class|struct|union)\s+(?:\w+\s+)*?(?P<cls>\w+)\s*(?:final\s*)?(?::[^;{}()]*)?\{"
    r"|(?P<open>\{)|(?P<close>\})")
NOISE = re.compile(r"//[^\n]*|/\*.*?\*/|\"(?:[^\"\\\n]|\\.)*\"|'(?:[^'\\\n]|\\.)*'"
                   r"|^\s*#[^\n]*(?:\\\n[^\n]*)*", re.M | re.S)


def header_enums(paths):
    """{qualified enumerator: qualified enumeration} of C++ headers: an
    enumerator of an unscoped enumeration is named in the scope around it,
    one of a scoped enumeration in the enumeration's own."""
    out = {}
    for path in paths:
        with open(path) as f:
            text = NOISE.sub(" ", f.read())
        scopes = []
        pos = 0
        while True:
            m = SCOPE.search(text, pos)
            if not m:
                break
            pos = m.end()
            here = [s for s in scopes if s]
            if m.group("close"):
                if scopes:
                    scopes.pop()
                continue
            if m.group("open"):
                scopes.append(None)
                continue
            if m.group("ns") is not None or m.group(0).startswith("namespace"):
                scopes.append(m.group("ns"))
                continue
            if m.group("cls"):
                scopes.append(m.group("cls"))
                continue
            # an enumeration: its items up to the closing brace
            end = text.index("}", pos)
            body, pos = text[pos:end], end + 1
            name = m.group("enum")
            if not name and m.group("typedef"):
                after = re.match(r"\s*(\w+)\s*;", text[pos:])
                name = after.group(1) if after else None
            if not name:
                continue
            enum = "::".join(here + [name])
            items, depth, cur = [], 0, ""
            for ch in body + ",":
                depth += ch in "(<" and 1 or ch in ")>" and -1 or 0
                if ch == "," and depth == 0:
                    items.append(cur.split("=")[0].strip())
                    cur = ""
                else:
                    cur += ch
            for item in filter(None, items):
                out["::".join(here + [name, item])] = enum
                if not m.group("scoped"):
                    out["::".join(here + [item])] = enum
    return out


def constant_values(build_dir, names):
    """The value of each constant of the built extension (`cvar.NAME`: of a
    C++ variable)."""
    sys.path.insert(0, os.path.join(build_dir, "python"))
    try:
        import _pyzenv
    finally:
        sys.path.pop(0)
    return {n: getattr(_pyzenv.cvar, n[5:]) if n.startswith("cvar.") else getattr(_pyzenv, n) for n in names}


# ---- the wrapper -------------------------------------------------------------

REGISTER = re.compile(r"^SWIGINTERN PyObject \*(\w+)_swigregister\(.*?\n(?:  .*\n)*?"
                      r"  SWIG_TypeNewClientData\(SWIGTYPE(_p_\w+),", re.M)
DECL = re.compile(r'zn::rt::is_data_member\("([^"]*)"\)')
RESULT = re.compile(r"^  (.+?) ?(\*?)result(?: = 0 )?;$", re.M)
# a wrapper function: its argument kind and body (SWIG marks unused
# parameters)
FUNCTION = re.compile(r"^SWIGINTERN PyObject \*(_wrap_\w+)\(PyObject \*(?:self|SWIGUNUSEDPARM\(self\)), "
                      r"(PyObject \*(?:args|SWIGUNUSEDPARM\(args\))|Py_ssize_t nobjs, "
                      r"PyObject \*\*(?:swig_obj|SWIGUNUSEDPARM\(swig_obj\)))\) \{\n(.*?)^\}\n", re.M | re.S)
HOLDER = re.compile(r"^std::shared_ptr< (.*) > \*$")
# a held result: an empty holder becomes a null pointer object, None
EMPTY_HOLDER = "smartresult = result ? new std::shared_ptr<"
RESULT_OBJECT = re.compile(r"^ +resultobj = ([\w:]+)\((.*?)\);$", re.M | re.S)


# The dispatchers generated from the tables of the geometry functions
# (tools/gen_relations.py) and of the archive types (tools/gen_archive.py):
# their rows in trial order, each a wrapper function numbered by its
# prototype's place in the list.
ROWS = re.compile(r"^const (?:Call)?Row k(\w+)Rows\[\] = \{\n(.*?)^\};", re.M | re.S)
ROW_CALL = re.compile(r"(\w+?)_(\d+)\},?$", re.M)
DISPATCH = re.compile(r'zn::rel::dispatch(?:_rows)?\(self, args, "(\w+)",(?: \d+,)? k(\w+)Rows')
ROW_BODY = re.compile(r"^PyObject \*(\w+?_\d+)\(PyObject \*, Py_ssize_t argc, PyObject \*\*argv\) \{\n(.*?)^\}",
                      re.M | re.S)
FINISH_OBJECT = re.compile(r"zn::rel::finish_object\(out, zn::rel::k(\w+),")
DECLARED = re.compile(r"^LUMENFOLD_EXPORTS (.+?) (\w+)\(.*\);$", re.M)
CANDIDATES = re.compile(r"^const Candidate k(\w+)Rows\[\] = \{\n(.*?)^\};", re.M | re.S)
ARCHIVE_ENTRY = re.compile(r'^extern const Entry k(\w+) = \{"(\w+)", (true|false), (true|false),', re.M)
NUMBER_RESULTS = {"float": "float", "double": "float", "int": "int", "unsigned int": "int", "bool": "bool",
                  "void": "None"}


def native_rows(text, prototypes, declared=None):
    """{entry: [(prototype, result)]} of one generated dispatcher source."""
    out = {}
    bodies = {m.group(1): m.group(2) for m in ROW_BODY.finditer(text)}
    camel = {c: name for name, c in DISPATCH.findall(text)}
    for c, rows in ROWS.findall(text):
        name = camel.get(c)
        if name is None:
            continue
        listed = prototypes.get(name)
        if not listed:
            fail("dispatcher %s: no prototype list" % name)
        forms = []
        for fn, n in ROW_CALL.findall(rows):
            body = bodies.get("%s_%s" % (fn, n), "")
            m = FINISH_OBJECT.search(body)
            if "pair_call<" in body:
                result = "bool"
            elif m:
                result = m.group(1)
            elif "zn::rel::finish([&]" in body:
                result = "None"
            elif "static_cast<int>(" in body:
                result = "int"
            else:
                result = NUMBER_RESULTS.get((declared or {}).get(name, {}).get(int(n) - 1), "float")
            forms.append((listed[int(n) - 1], result))
        out[name] = forms
    entries = {key: (name, output == "true", op == "true") for key, name, output, op in ARCHIVE_ENTRY.findall(text)}
    for key, rows in CANDIDATES.findall(text):
        name, output, op = entries[key]
        listed = prototypes.get("BinaryOutputArchive_write" if output else "BinaryInputArchive_read")
        byte, typed = listed[:2], listed[2:]
        view = "%s (borrowed)" % ("BinaryOutputArchive" if output else "BinaryInputArchive")
        rows = [typed[int(n) - 1] for n in re.findall(r"\{(\d+), \w+\}", rows)]
        # archive_call.cpp's dispatch: an output archive tries the Buffer
        # before the typed rows, both take two arguments; the three-argument
        # forms (a Buffer to read into, raw bytes) come after them
        buffer = [p for p in byte if "Buffer" in p]
        raw = [p for p in byte if "Buffer" not in p]
        order = rows if op else buffer + rows + raw if output else rows + buffer + raw
        out[name] = [(p, view) for p in order]
    return out


def declared_results(text):
    """{function: [result text]} of a generated header, in declaration order."""
    out = {}
    for result, name in DECLARED.findall(text):
        out.setdefault(name, []).append(result)
    return {name: dict(enumerate(results)) for name, results in out.items()}


class Wrapper:
    """The patched wrapper read once: functions by name with their slots, the
    method table, the type table and the proxy class of each descriptor."""

    def __init__(self, src, extra_sources, natives, declared=None):
        for patch in pw.PATCHES:
            src = patch(src)
        self.types = sig.read_types(src)
        self.functions = {}
        self.slot = {}
        for slot, name, text in pw.slotted_functions(src):
            m = FUNCTION.match(text)
            if m:
                kind = "PyObject *args" if m.group(2).startswith("PyObject") else "nobjs"
                self.functions[name] = (kind, m.group(3))
            self.slot[name] = slot
        table_at = src.index(pw.METHOD_TABLE_HEAD)
        table = src[table_at:src.index("};", table_at)]
        self.entries = {name: func for name, func, _ in sig.TABLE_ENTRY.findall(table)}
        self.prototypes = {}
        for text in [src] + list(extra_sources):
            for m in sig.PROTOTYPES.finditer(text):
                self.prototypes[m.group(1)] = sig.PROTOTYPE_LINE.findall(m.group(2))
        self.natives = natives
        self.native = {}
        for text in extra_sources:
            self.native.update(native_rows(text, self.prototypes, declared))
        # the proxy class of each descriptor; a held class also names its
        # plain descriptor
        self.classes = {}
        self.class_types = {}
        for cls, desc in REGISTER.findall(src):
            self.classes[desc] = cls
            names = self.types.names.get(desc, [])
            self.class_types[cls] = names[-1][:-2].strip() if names else cls
            for n in names:
                h = HOLDER.match(n)
                if h:
                    self.class_types[cls] = h.group(1)
                    plain = self.types.descriptor(h.group(1) + " *")
                    if plain:
                        self.classes.setdefault(plain, cls)

    def returned_classes(self):
        """The proxy classes some entry returns (alone, as a view, in a
        tuple)."""
        if not hasattr(self, "_returned"):
            self._returned = set()
            for _, body in self.functions.values():
                r = self.result(body)
                self._returned.add(re.sub(r"^tuple of ", "", r).split(" ")[0])
        return self._returned

    def container_of(self, desc):
        """The vector proxy class whose elements are of the descriptor
        `desc`, or None."""
        for vec_desc, cls in sorted(self.classes.items(), key=lambda kv: kv[1]):
            if not cls.endswith("Vec"):
                continue
            for name in self.types.names.get(vec_desc, []):
                if self.types.descriptor(name[:-1].strip() + "::value_type *") == desc:
                    return cls
        return None

    def cpp_class(self, cls):
        """The C++ class of a proxy class: as its constructor's prototype
        names it, else by its descriptor's last name."""
        entry = "new_" + cls
        if entry in self.entries:
            head = self.forms(entry)[0][0].split("(")[0]
            if "::" in head:
                return head.rsplit("::", 1)[0]
        return self.class_types.get(cls, cls)

    def entry_slot(self, entry):
        func = self.entries.get(entry)
        if func in self.slot:
            return self.slot[func]
        return self.natives.get(entry)

    def forms(self, entry, cpp_name=None):
        """The forms of an entry in the order it tries them: [(prototype,
        form)], form as signatures.read_form gives it. A form whose body
        holds no declaration text (a member with an %exception of its own)
        gets its prototype from `cpp_name` and its argument texts."""
        func = self.entries.get(entry)
        if func not in self.functions:
            if entry not in self.native:
                fail("entry %s: neither its code nor its dispatcher rows are in the generated sources" % entry)
            # the generated dispatchers test proxies by descriptor: a
            # container argument takes the container itself
            out = []
            for proto, result in self.native[entry]:
                form = sig.prototype_forms([proto], self.types)[0]
                form["args"] = [dict(a, kind="ptr") if a.get("kind") == "seq" else a for a in form["args"]]
                out.append((proto, dict(form, result=result)))
            return out
        kind, body = self.functions[func]
        calls = list(dict.fromkeys(sig.FORM_CALL.findall(body)))
        listed = self.prototypes.get(entry)
        out = []
        for c in calls or [func]:
            ckind, cbody = self.functions[c]
            form = dict(sig.read_form(cbody, ckind, self.types), result=self.result(cbody))
            m = DECL.search(cbody)
            if m:
                decl = m.group(1)
            else:
                member = cpp_name is not None and "::" in cpp_name
                types = [a.get("type", "?") for a in form["args"][1 if member else 0:]]
                decl = "%s(%s)" % (cpp_name or entry, ",".join(types))
            if listed is not None and m and decl not in listed:
                fail("entry %s: form %s calls %s, which its prototype list lacks" % (entry, c, decl))
            out.append((decl, form))
        return out

    def result(self, body):
        """What a form returns, as Python sees it: read from the conversion
        that makes its result object."""
        found = list(RESULT_OBJECT.finditer(body))
        # a result that may also be None makes it in a branch of its own
        m = next((f for f in found if f.group(1) != "SWIG_Py_Void"), found[0] if found else None)
        if not m:
            return "object"
        conv, args = m.group(1), m.group(2)
        if conv == "SWIG_NewPointerObj":
            d = re.search(r"SWIGTYPE(_p_\w+)", args)
            desc = d.group(1) if d else None
            owned = "SWIG_POINTER_OWN" in args
            if desc in self.classes:
                # a held result whose holder may be empty (a top blob's
                # parent) comes back as None
                maybe_none = " | None" if EMPTY_HOLDER in body else ""
                return self.classes[desc] + ("" if owned else " (borrowed)") + maybe_none
            names = self.types.names.get(desc, ["?"])
            return "pointer object (%s)" % names[-1]
        if conv == "SWIG_Py_Void":
            return "None"
        if conv == "swig::from":
            v = re.search(r"std::vector< (.*) > &", args)
            elem = v.group(1).strip() if v else ""
            desc = self.types.descriptor(elem + " *")
            return "tuple of %s" % self.classes.get(desc, elem)
        if conv in ("SWIG_From_std_string", "SWIG_FromCharPtr", "SWIG_From_char") or conv.startswith("zn_") and \
                "text" in conv:
            return "str"
        if conv == "SWIG_From_bool":
            return "bool"
        if conv in ("SWIG_From_double", "SWIG_From_float"):
            return "float"
        if conv.startswith("SWIG_From_"):
            r = RESULT.search(body)
            text = r.group(1).strip() if r else ""
            if enumeration(text):
                return short(text)  # an enumeration: an int
            return "int"
        if conv == "result":
            return "object"
        return "object"


# ---- Python-level forms ------------------------------------------------------

def short(type_text):
    """A C++ type's last name without namespaces, const and references."""
    base, _ = sig.base_type(type_text)
    base = re.sub(r"^enum\s+", "", base)
    return base.split("::")[-1]


def enumeration(text):
    """Whether a number's type text names an enumeration (its last name a
    capitalised word other than a class's element typedef)."""
    text = re.sub(r"^enum\s+", "", text.strip())
    if not re.match(r"^[\w:]+$", text) or "::" not in text or text in sig.TYPE_WORDS:
        return False
    last = text.split("::")[-1]
    return last[0].isupper() and last != "Elem"


TEXT_WORDS = ("std::string", "std::wstring", "zenv::String")


def arg_text(arg, wrapper):
    """What Python passes for one argument."""
    kind = arg.get("kind")
    text = arg.get("type", "")
    base = re.sub(r"^enum\s+", "", sig.base_type(text)[0]) if text else ""
    if kind == "text" or base in TEXT_WORDS and kind in ("num", "any"):
        return "str"
    if kind == "num":
        if enumeration(base):
            return short(text)  # an enumeration: its constants are ints
        num = arg.get("num", "")
        return "bool" if num == "bool" else "float" if num in ("float", "double") else \
            "str" if num == "char" else "int"
    if kind in ("ptr", "seq"):
        desc = arg.get("desc")
        cls = wrapper.classes.get(desc) if desc else None
        if kind == "seq":
            return "%s | [%s]" % (cls or "<%s>" % text, element_text(cls, arg, wrapper))
        if cls and text.rstrip().endswith("[]"):
            # an array: the run of elements from one element of a container
            # on (a lone object reaches only itself)
            holder = wrapper.container_of(desc)
            return "%s element" % holder if holder else cls
        if cls:
            return cls
    if kind == "slice":
        return "slice"
    return "<%s>" % text if text else "object"


SEQUENCE = re.compile(r"^std::(?:vector|list)<(.*)> const &$")


def element_text(cls, arg, wrapper):
    """What the elements of a sequence argument are: the class the container
    holds, or the number or text its elements convert from."""
    if cls:
        desc = wrapper.types.descriptor(wrapper.cpp_class(cls) + "::value_type *")
        if desc in wrapper.classes:
            return wrapper.classes[desc]
    elem = arg.get("elem")
    m = SEQUENCE.match(arg.get("type", ""))
    if m:
        elem = sig.kind_of_type(sig.split_params(m.group(1))[0], wrapper.types)
    if elem and elem.get("kind") in ("num", "text"):
        return arg_text(elem, wrapper)
    if elem and elem.get("desc") in wrapper.classes:
        return wrapper.classes[elem["desc"]]
    return "..."


def python_form(name, form, wrapper, params=None, method=False, constructor=False):
    """`name(type, ...) -> result`, with the parameter names and defaults of
    a single-form entry when the companion module gives them."""
    args = form["args"][1:] if method else form["args"]
    lo = form["min"] - (1 if method else 0)
    words = ["self"] if method else []
    for i, a in enumerate(args):
        t = arg_text(a, wrapper)
        if params and i < len(params):
            pname, default = params[i]
            word = "%s: %s" % (pname, t)
            if default is not None:
                word += " = " + default
        else:
            word = t if i < lo else "%s = ..." % t
        words.append(word)
    if constructor:
        return "%s(%s)" % (name, ", ".join(words))
    return "%s(%s) -> %s" % (name, ", ".join(words), form.get("result", "object"))


# ---- the companion module ----------------------------------------------------

def called_entry(fn):
    """The _pyzenv entry a companion-module function forwards to."""
    for node in ast.walk(fn):
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and \
                isinstance(node.func.value, ast.Name) and node.func.value.id == "_pyzenv":
            return node.func.attr
    return None


def params_of(fn, method):
    """[(name, default text or None)] of a def without *args; None when it
    takes *args."""
    a = fn.args
    if a.vararg:
        return None
    names = [x.arg for x in a.args][1 if method else 0:]
    defaults = [ast.unparse(d) for d in a.defaults]
    pad = [None] * (len(names) - len(defaults))
    return list(zip(names, pad + defaults))


def entry_attr(value):
    """`_pyzenv.X` -> X."""
    if isinstance(value, ast.Attribute) and isinstance(value.value, ast.Name) and value.value.id == "_pyzenv":
        return value.attr
    return None


def read_companion(text):
    """Classes (name -> dict) and module functions (name -> (entry, params))
    of SWIG's companion module, in its order."""
    classes, functions = {}, {}
    for node in ast.parse(text).body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            entry = called_entry(node)
            if entry:
                functions[node.name] = (entry, params_of(node, False))
        elif isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            name, entry = node.targets[0].id, entry_attr(node.value)
            if entry == name and not name.startswith("_"):
                functions[name] = (entry, None)
            elif ast.unparse(node.value) == "cvar." + name:
                functions[name] = ("cvar." + name, None)  # a constant read once from the C++ variable
        elif isinstance(node, ast.ClassDef):
            classes[node.name] = read_class(node)
    return classes, functions


def read_class(node):
    cls = {"bases": [ast.unparse(b) for b in node.bases if ast.unparse(b) != "object"],
           "init": None, "methods": [], "attributes": [], "constants": []}
    for m in node.body:
        if isinstance(m, ast.FunctionDef):
            entry = called_entry(m)
            static = any(ast.unparse(d) == "staticmethod" for d in m.decorator_list)
            if m.name == "__init__":
                cls["init"] = ("new_" + node.name) if entry and entry.endswith("_swiginit") else None
            elif entry:
                cls["methods"].append((m.name, entry, params_of(m, not static), static))
            else:
                cls["methods"].append((m.name, None, ast.unparse(m.args), static))
        elif isinstance(m, ast.Assign) and len(m.targets) == 1 and isinstance(m.targets[0], ast.Name):
            name, v = m.targets[0].id, m.value
            if isinstance(v, ast.Call) and ast.unparse(v.func) == "property" and v.args and entry_attr(v.args[0]):
                setter = entry_attr(v.args[1]) if len(v.args) > 1 else None
                cls["attributes"].append((name, entry_attr(v.args[0]), setter))
            elif entry_attr(v) and not name.startswith("_") and entry_attr(v).startswith(node.name + "_"):
                cls["constants"].append(name)
    return cls


# ---- the page ----------------------------------------------------------------

def count(n, word):
    return "%d %s%s" % (n, word, "" if n == 1 else "es" if word.endswith("s") else "s")


def anchor(heading):
    """The anchor a heading gets (lower case, punctuation dropped, blanks as
    hyphens), as tests/test_docs.py computes it."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def family_table():
    by_slot = {}
    for page, example, slots in FAMILIES:
        for slot in slots:
            if slot in by_slot:
                fail("slot %s stands in two rows of FAMILIES" % slot)
            by_slot[slot] = (page, example)
    return by_slot


BACKTICKED = re.compile(r"`([^`\n]+)`")


def named_paths(text):
    """The paths a text names in backticks, `a/{b,c}.i` as a/b.i and a/c.i."""
    out = set()
    for word in BACKTICKED.findall(text):
        for w in word.replace(",", ", ").split() if "{" not in word else [word]:
            m = re.match(r"^(.*)\{([^}]*)\}(.*)$", w)
            out.update(m.group(1) + alt + m.group(3) for alt in m.group(2).split(",")) if m else out.add(w)
    return {w.strip(",;()") for w in out}


def page_naming(slot, root=ROOT):
    """The family page of a slot FAMILIES does not list: the page whose head
    (title and what it owns, before its first section) names the interface
    file, else the first page (by name) that names it anywhere."""
    heads, anywhere = [], []
    for path in sorted(glob.glob(os.path.join(root, "docs", "architecture", "*.md"))):
        with open(path) as f:
            text = f.read()
        if slot in named_paths(text.split("\n## ")[0]):
            heads.append(os.path.basename(path))
        elif slot in named_paths(text):
            anywhere.append(os.path.basename(path))
    found = heads + anywhere
    return found[0] if found else None


def title_of(page):
    """A family page's title, without the paths some titles add in
    parentheses."""
    with open(os.path.join(ROOT, "docs", "architecture", page)) as f:
        return re.sub(r"\s*\(.*\)$", "", f.readline().lstrip("# ").strip())


def entry_block(label, entry, wrapper, params=None, method=False, cpp_name=None, constructor=False):
    """The lines of one callable: each form as Python calls it, its
    prototype indented below."""
    lines = []
    forms = wrapper.forms(entry, cpp_name)
    for proto, form in forms:
        lines.append(python_form(label, form, wrapper, params if len(forms) == 1 else None, method, constructor))
        lines.append("    " + proto)
    return lines


NOTES_HEAD = "## Reference notes"
NOTE_ITEM = re.compile(r"^- ((?:`[\w.]+`(?:, )?)+): (.*)$", re.S)
PAGE_LINK = re.compile(r"\]\((#[^)]*|[\w-]+\.md[^)]*)\)")


def reference_notes(root=ROOT):
    """{entry: [(page, text)]}: the notes the family pages give for the
    reference, each a bullet of their "Reference notes" section naming its
    entries (`imread`, `ZnImage`, `Class.method`) in backticks; the links of
    its text made relative to docs/."""
    out = {}
    for path in sorted(glob.glob(os.path.join(root, "docs", "architecture", "*.md"))):
        page = os.path.basename(path)
        with open(path) as f:
            text = f.read()
        at = text.find("\n" + NOTES_HEAD + "\n")
        if at < 0:
            continue
        section = re.split(r"^## ", text[at + len(NOTES_HEAD) + 2:], maxsplit=1, flags=re.M)[0]
        for item in re.split(r"^(?=- )", section.strip(), flags=re.M):
            if not item.strip():
                continue
            m = NOTE_ITEM.match(item.strip())
            if not m:
                fail("%s: a reference note must start with its entries in backticks and a colon: %r"
                     % (page, item[:60]))
            note = " ".join(m.group(2).split())
            note = PAGE_LINK.sub(lambda l: "](architecture/%s)" % (page + l.group(1) if l.group(1).startswith("#")
                                                                     else l.group(1)), note)
            for label in re.findall(r"`([\w.]+)`", m.group(1)):
                out.setdefault(label, []).append((page, note))
    return out


def note_lines(notes, label):
    """The reference's lines of an entry's notes: `label`: text (page)."""
    return ["`%s`: %s ([%s](architecture/%s))\n" % (label, text, page, page) for page, text in notes.get(label, [])]


def enum_takers(wrapper, classes, functions, placed):
    """{enumeration: [(label, anchor, page)]}: the entries with a form that
    takes an argument of that enumeration (qualified C++ name), and their
    family pages."""
    out = {}

    def note(label, target, entry, cpp_name=None):
        for _, form in wrapper.forms(entry, cpp_name):
            for arg in form["args"]:
                text = arg.get("type", "")
                base = re.sub(r"^enum\s+", "", sig.base_type(text)[0]) if text else ""
                if arg.get("kind") == "num" and enumeration(base):
                    row = out.setdefault(base, [])
                    if (label, target, page_name) not in row:
                        row.append((label, target, page_name))

    for page_name, page in placed.items():
        for name in sorted(page["classes"], key=str.lower):
            cls, target = classes[name], anchor("class " + name)
            if cls["init"] and cls["init"] in wrapper.entries:
                note(name, target, cls["init"])
            for meth, entry, _, _ in cls["methods"]:
                if entry is not None and entry in wrapper.entries:
                    note("%s.%s" % (name, meth), target, entry, "%s::%s" % (wrapper.cpp_class(name), meth))
        for name in sorted(page["functions"], key=str.lower):
            note(name, anchor(name), functions[name][0])
    return out


def constant_value(value):
    return repr(value) if isinstance(value, float) else str(value)


def render(wrapper, classes, functions, constants=(), values=None, enums=None, notes=None):
    by_slot = family_table()
    pages = [(page, example) for page, example, _ in FAMILIES]
    placed = {page: {"classes": [], "functions": []} for page, _ in pages}

    def family(name, slot):
        if slot not in by_slot:
            # a family FAMILIES does not list yet: the page that names its
            # interface file, with the guide's list of examples
            page = page_naming(slot)
            if page is None:
                fail("%s comes from the slot %s, which neither a row of FAMILIES in tools/gen_api.py nor a page "
                     "under docs/architecture/ names" % (name, slot))
            by_slot[slot] = (page, "examples-by-family")
            if page not in placed:
                pages.append((page, "examples-by-family"))
                placed[page] = {"classes": [], "functions": []}
        return by_slot[slot][0]

    for name, cls in classes.items():
        reg = name + "_swigregister"
        if reg not in wrapper.slot:
            continue  # not a proxy class
        placed[family(name, wrapper.slot[reg])]["classes"].append(name)
    for name, (entry, _) in functions.items():
        if entry not in wrapper.entries:
            continue  # a constant
        slot = wrapper.entry_slot(entry)
        if slot is None:
            fail("function %s: its entry %s stands in no slot" % (name, entry))
        placed[family(name, slot)]["functions"].append(name)

    # the constants Python sees: the module's own and those of its classes
    # (Class.kName, set by the wrapper as Class_kName)
    visible = {entry: name for name, (entry, _) in functions.items() if entry not in wrapper.entries}
    for cname, cls in classes.items():
        for c in cls["constants"]:
            visible[cname + "_" + c] = "%s.%s" % (cname, c)
    # a constant's family: that of most entries taking its enumeration (the
    # first such page in the order of the pages), else its slot's
    takers = enum_takers(wrapper, classes, functions, placed)
    order = [page for page, _ in pages]
    by_family = {}
    for name, slot, expr in constants:
        if name not in visible:
            continue
        pages_taking = [page for _, _, page in takers.get((enums or {}).get(expr), [])]
        page = min(pages_taking, key=lambda p: (-pages_taking.count(p), order.index(p))) if pages_taking else \
            family(visible[name], slot)
        by_family.setdefault(page, []).append((visible[name], name, expr))

    obtainable = obtainable_classes(classes, wrapper)
    heads = {}
    for page, _ in pages:
        for name in placed[page]["classes"]:
            heads[name] = "class " + name
        for name in placed[page]["functions"]:
            heads[name] = name
    anchors = [anchor(h) for h in heads.values()]
    if len(set(anchors)) != len(anchors):
        fail("two entries share one anchor")
    notes = notes or {}
    labels = set(heads) | {"%s.%s" % (c, m) for c in heads if c in classes for m, _, _, _ in classes[c]["methods"]}
    for label in notes:
        if label not in labels:
            fail("a reference note names %s, which is no entry of the module" % label)

    out = []
    w = out.append
    n_classes = sum(len(p["classes"]) for p in placed.values())
    n_functions = sum(len(p["functions"]) for p in placed.values())
    w("# API reference\n")
    n_constants = sum(len(c) for c in by_family.values())
    w("Every public class, module function and constant of `pyzenv` (%d classes, %d functions, "
      "[%d constants](#constants)), by family. "
      "Written by `tools/gen_api.py` at build time from the wrapper SWIG generated and its companion module "
      "`pyzenv.py`; do not edit it by hand: `tests/test_docs.py` fails when it differs from what the build "
      "generated, and `%s` writes it anew. How to call the module in general (adapters, containers, "
      "angles, out-parameters, errors) is in the [guide](guide.md#calling-conventions).\n"
      % (n_classes, n_functions, n_constants, COMMAND))
    w("## How to read an entry\n")
    w("Each entry names the page that explains its family and the guide's example of that family. Below it "
      "stands every form the entry accepts, in the order its dispatcher tries them (the first form whose "
      "argument types fit is called), each followed by the C++ prototype it calls, as the module's own "
      "TypeError texts print it:\n")
    w("- `Mat`, `Point2f`, ...: a proxy of that class (or of a class derived from it);")
    w("- `int`, `float`, `bool`, `str`: a Python number or text; an enumeration's name (`EdgePolarityType`) "
      "is an `int`, one of its constants (`pyzenv.EdgePolarityType_kDarkToLight`);")
    w("- `Point2fVec | [Point2f]`: a container proxy, or a Python sequence of its elements (copied in); "
      "a container without `| [...]` must be the proxy itself (it may be filled in place);")
    w("- `name: type = default`: a parameter of a single-form entry (it takes keywords by these names) with its "
      "default; `type = ...` marks a parameter whose default the prototype keeps;")
    w("- `<double *>`, `<void *>`, ...: a pointer object of that C++ type, such as the element pointer of a "
      "one-element small vector (`pyzenv.ZnVec1d()(0)`) or `Mat.data`;")
    w("- `ZnPoint2fVec element`: an array the call reads or writes, given as one element of that container "
      "(`v[0]` of `v = pyzenv.ZnPoint2fVec(4)`): the call reaches the elements from it to the container's end, "
      "and refuses one that has fewer than it needs; a lone object is refused;")
    w("- `-> Mat (borrowed)`: the result is a view into an object another one owns (it keeps that owner "
      "alive); `-> Blob | None`: None where the library has no object to give (a top blob's parent); "
      "`pointer object (T *)`: a raw pointer object without methods;")
    w("- `Class(...)`: the constructor's forms; `Class.method(self, ...)`: a method, called on an instance; "
      "`Class.method(...)` without `self`: a static method; `(Python)`: a method the companion module defines "
      "in Python; `Class.member: type`: an attribute (a class-typed one reads as a view into its owner);")
    w("- `` `entry`: text (page) `` below the forms: a note the family page gives on that entry (its default "
      "modes, its edge cases); the constants an entry takes are listed under [Constants](#constants).\n")
    w("## Families\n")
    for page, example in pages:
        p = placed[page]
        if not p["classes"] and not p["functions"]:
            continue
        w("- [%s](#%s): %s, %s" % (title_of(page), anchor(title_of(page)), count(len(p["classes"]), "class"),
                                   count(len(p["functions"]), "function")))
    w("")
    w("## Index\n")
    by_letter = {}
    for name, head in sorted(heads.items(), key=lambda kv: (kv[0].lstrip("_").lower(), kv[0])):
        by_letter.setdefault(name.lstrip("_")[0].upper(), []).append("[%s](#%s)" % (name, anchor(head)))
    for letter in sorted(by_letter):
        w("**%s** %s\n" % (letter, " · ".join(by_letter[letter])))

    for page, example in pages:
        p = placed[page]
        if not p["classes"] and not p["functions"]:
            continue
        title = title_of(page)
        w("## %s\n" % title)
        w("Rules: [%s](architecture/%s) · example: [guide](guide.md#%s)\n" % (page, page, example))
        for name in sorted(p["classes"], key=str.lower):
            w("### class %s\n" % name)
            w(class_text(name, classes[name], wrapper, page, example, obtainable, notes))
        for name in sorted(p["functions"], key=str.lower):
            entry, params = functions[name]
            w("### %s\n" % name)
            w("Family: [%s](architecture/%s) · example: [guide](guide.md#%s)\n" % (page, page, example))
            w("```")
            out.extend(entry_block(name, entry, wrapper, params))
            w("```\n")
            out.extend(note_lines(notes, name))

    w("## Constants\n")
    w("Every constant of the module by family (that of most entries taking its enumeration, else the family "
      "where the module sets it), in the order the module sets them: its name (`pyzenv.NAME`, or "
      "`Class.kName` for a constant of a class), its value and the enumeration it belongs to, whose entry under "
      "[Enumerations](#enumerations) names the entries with a form that takes it. A constant without an "
      "enumeration is a plain number (a type code, a flag, a mask, a size) that its family page explains.\n")
    used = []
    for page, example in pages:
        rows = by_family.get(page)
        if not rows:
            continue
        w("### Constants: %s\n" % title_of(page))
        w("Family: [%s](architecture/%s)\n" % (page, page))
        w("| constant | value | enumeration |")
        w("|---|---|---|")
        for shown, name, expr in rows:
            enum = (enums or {}).get(expr)
            if enum and enum not in used:
                used.append(enum)
            cell = "[`%s`](#%s)" % (enum.split("::")[-1], anchor("enumeration " + enum)) if enum else ""
            w("| `%s` | %s | %s |" % (shown, constant_value((values or {})[name]), cell))
        w("")
    w("### Enumerations\n")
    w("Each enumeration of the constants above, by its C++ name, and the entries with a form that takes it "
      "(an enumeration's parameter takes an `int`, one of its constants).\n")
    for enum in used:
        w("#### Enumeration %s\n" % enum)
        taken = takers.get(enum, [])
        w("Taken by: %s\n" % (" · ".join("[%s](#%s)" % t[:2] for t in taken) if taken else
                               "no form names it; the family page says which `int` parameters take it"))
    return "\n".join(out)


def obtainable_classes(classes, wrapper):
    """The proxy classes Python can have an object of: made by a constructor
    or returned by an entry, and their bases."""
    found = {name for name, cls in classes.items() if cls["init"]} | wrapper.returned_classes()
    todo = list(found)
    while todo:
        for base in classes.get(todo.pop(), {}).get("bases", []):
            if base not in found:
                found.add(base)
                todo.append(base)
    return found


def class_text(name, cls, wrapper, page, example, obtainable, notes):
    lines = []
    facts = ["Family: [%s](architecture/%s)" % (page, page), "example: [guide](guide.md#%s)" % example,
             "C++ `%s`" % wrapper.cpp_class(name)]
    if cls["bases"]:
        facts.append("bases: " + ", ".join("[%s](#%s)" % (b, anchor("class " + b)) for b in cls["bases"]))
    lines.append(" · ".join(facts) + "\n")
    code = []
    if cls["init"] and cls["init"] in wrapper.entries:
        code.extend(entry_block(name, cls["init"], wrapper, constructor=True))
    elif cls["init"] is None:
        if name in obtainable:
            code.append("%s(...): no constructor (made by the library)" % name)
        else:
            code.append("%s(...): no constructor, and no entry returns one: Python can neither make nor get "
                        "it" % name)
    for meth, entry, params, static in cls["methods"]:
        label = "%s.%s" % (name, meth)
        if entry is None:
            code.append("%s(%s)    (Python)" % (label, params))
            continue
        if entry not in wrapper.entries:
            continue
        code.extend(entry_block(label, entry, wrapper, params, method=not static,
                                cpp_name="%s::%s" % (wrapper.cpp_class(name), meth)))
    for attr, getter, setter in cls["attributes"]:
        forms = wrapper.forms(getter)
        result = forms[0][1].get("result", "object") if forms else "object"
        code.append("%s.%s: %s%s" % (name, attr, result, "" if setter else " (read-only)"))
    if code:
        lines.append("```")
        lines.extend(code)
        lines.append("```")
    if cls["constants"]:
        lines.append("\nConstants: " + ", ".join("`%s`" % c for c in cls["constants"]))
    said = note_lines(notes, name) + [line for meth, _, _, _ in cls["methods"]
                                      for line in note_lines(notes, "%s.%s" % (name, meth))]
    if said:
        lines.append("\n" + "\n".join(said).rstrip("\n"))
    return "\n".join(lines) + "\n"


def generate(build_dir, root=ROOT):
    with open(os.path.join(build_dir, "module", "gen", "pyzenv_wrap.cxx")) as f:
        src = f.read()
    extra = []
    for path in sorted(glob.glob(os.path.join(build_dir, "gen", "**", "*_calls.cpp"), recursive=True)):
        with open(path) as f:
            extra.append(f.read())
    with open(os.path.join(build_dir, "python", "pyzenv.py")) as f:
        classes, functions = read_companion(f.read())
    declared = {}
    for path in sorted(glob.glob(os.path.join(build_dir, "gen", "**", "include", "**", "*.h"), recursive=True)):
        with open(path) as f:
            declared.update(declared_results(f.read()))
    wrapper = Wrapper(src, extra, native_slots(root), declared)
    # the constants the init function sets, then those the companion module
    # reads once from a C++ variable (in the slot of its getter)
    constants = constant_slots(src) + [(entry, wrapper.slot.get("Swig_var_%s_get" % entry[5:]), "")
                                       for entry, _ in functions.values() if entry.startswith("cvar.")]
    headers = sorted(glob.glob(os.path.join(root, "zenv", "include", "**", "*.h"), recursive=True) +
                     glob.glob(os.path.join(root, "lumenfold", "include", "**", "*.h"), recursive=True) +
                     glob.glob(os.path.join(build_dir, "gen", "**", "include", "**", "*.h"), recursive=True))
    values = constant_values(build_dir, [name for name, _, _ in constants])
    return render(wrapper, classes, functions, constants, values, header_enums(headers), reference_notes(root))


def main(argv):
    if len(argv) != 3:
        fail("usage: gen_api.py BUILD_DIR OUT.md")
    text = generate(argv[1])
    # written every time it runs (the build runs it only when what it reads
    # changed), so its time stamp tells the build it is current
    os.makedirs(os.path.dirname(os.path.abspath(argv[2])), exist_ok=True)
    with open(argv[2], "w") as f:
        f.write(text)


if __name__ == "__main__":
    try:
        main(sys.argv)
    except (ApiError, pw.PatchError) as e:
        sys.exit(str(e))
