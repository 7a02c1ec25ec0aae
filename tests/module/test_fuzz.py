"""The fuzz of every entry (tools/fuzz): argument kinds read from a wrapper,
a crash named by its entry and call with the run going on behind it, a hang
cut off, and the smoke run of the test command on the built module."""
import json
import os
import signal
import subprocess
import sys
import textwrap

import pytest

from tests.helpers import BUILD_PYTHON, ROOT, sanitized

FUZZ = os.path.join(ROOT, "tools", "fuzz", "fuzz.py")
sys.path.insert(0, os.path.join(ROOT, "tools", "fuzz"))
import signatures  # noqa: E402

# A wrapper of three entries in SWIG 4.1.1's shapes: one number, one pointer
# of a class, and an overloaded entry whose forms take a sequence.
WRAPPER = r'''
static swig_type_info _swigt__p_demo__Thing = {"_p_demo__Thing", "demo::Thing *", 0, 0, (void*)0, 0};
static swig_type_info _swigt__p_std__vectorT_int_t = {"_p_std__vectorT_int_t", "std::vector< int > *", 0, 0, (void*)0, 0};
static swig_cast_info _swigc__p_demo__Thing[] = {  {&_swigt__p_demo__Thing, 0, 0, 0},{0, 0, 0, 0}};
static swig_cast_info _swigc__p_std__vectorT_int_t[] = {  {&_swigt__p_std__vectorT_int_t, 0, 0, 0},{0, 0, 0, 0}};
SWIGINTERN PyObject *_wrap_crash(PyObject *self, PyObject *args) {
  PyObject *swig_obj[1] ;
  if (!SWIG_Python_UnpackTuple(args, "crash", 1, 1, swig_obj)) SWIG_fail;
  ecode1 = SWIG_AsVal_int(swig_obj[0], &val1);
  if (!SWIG_IsOK(ecode1)) {
    SWIG_exception_fail(SWIG_ArgError(ecode1), "in method '" "crash" "', argument " "1"" of type '" "int""'");
  }
}
SWIGINTERN PyObject *_wrap_hang(PyObject *self, PyObject *args) {
  PyObject *swig_obj[1] ;
  if (!args) SWIG_fail;
  swig_obj[0] = args;
  res1 = SWIG_ConvertPtr(swig_obj[0], &argp1, SWIGTYPE_p_demo__Thing, 0 |  0 );
  if (!SWIG_IsOK(res1)) {
    SWIG_exception_fail(SWIG_ArgError(res1), "in method '" "hang" "', argument " "1"" of type '" "demo::Thing *""'");
  }
}
SWIGINTERN PyObject *_wrap_fine__SWIG_0(PyObject *self, Py_ssize_t nobjs, PyObject **swig_obj) {
  if ((nobjs < 1) || (nobjs > 1)) SWIG_fail;
  res = swig::asptr(swig_obj[0], &ptr);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '" "fine" "', argument " "1"" of type '" "std::vector< int > const &""'");
  }
}
SWIGINTERN PyObject *_wrap_fine__SWIG_1(PyObject *self, Py_ssize_t nobjs, PyObject **swig_obj) {
  if ((nobjs < 2) || (nobjs > 2)) SWIG_fail;
  ecode1 = SWIG_AsVal_double(swig_obj[0], &val1);
  ecode2 = SWIG_AsVal_bool(swig_obj[1], &val2);
}
SWIGINTERN PyObject *_wrap_fine(PyObject *self, PyObject *args) {
  if (argc == 1) {
    return _wrap_fine__SWIG_0(self, argc, argv);
  }
  if (argc == 2) {
    return _wrap_fine__SWIG_1(self, argc, argv);
  }
}
SWIGINTERN PyObject *_wrap_nap(PyObject *self, PyObject *args) {
  PyObject *swig_obj[1] ;
  if (!SWIG_Python_UnpackTuple(args, "nap", 1, 1, swig_obj)) SWIG_fail;
  ecode1 = SWIG_AsVal_int(swig_obj[0], &val1);
}
SWIGINTERN PyObject *_wrap_stall(PyObject *self, PyObject *args) {
  PyObject *swig_obj[1] ;
  if (!SWIG_Python_UnpackTuple(args, "stall", 1, 1, swig_obj)) SWIG_fail;
  ecode1 = SWIG_AsVal_int(swig_obj[0], &val1);
}
static PyMethodDef SwigMethods[] = {
	 { "nap", _wrap_nap, METH_VARARGS, NULL},
	 { "stall", _wrap_stall, METH_VARARGS, NULL},
	 { "crash", _wrap_crash, METH_VARARGS, NULL},
	 { "hang", _wrap_hang, METH_O, NULL},
	 { "fine", _wrap_fine, METH_VARARGS, NULL},
	 { "new_Thing", _wrap_new_Thing, METH_NOARGS, NULL},
	 { NULL, NULL, 0, NULL }
};
'''

# A wrapper of three entries that take memory.
HOG_WRAPPER = r'''
SWIGINTERN PyObject *_wrap_hog(PyObject *self, PyObject *args) {
  PyObject *swig_obj[1] ;
  if (!SWIG_Python_UnpackTuple(args, "hog", 1, 1, swig_obj)) SWIG_fail;
  ecode1 = SWIG_AsVal_int(swig_obj[0], &val1);
}
SWIGINTERN PyObject *_wrap_spent(PyObject *self, PyObject *args) {
  PyObject *swig_obj[1] ;
  if (!SWIG_Python_UnpackTuple(args, "spent", 1, 1, swig_obj)) SWIG_fail;
  ecode1 = SWIG_AsVal_int(swig_obj[0], &val1);
}
SWIGINTERN PyObject *_wrap_keep(PyObject *self, PyObject *args) {
  PyObject *swig_obj[1] ;
  if (!SWIG_Python_UnpackTuple(args, "keep", 1, 1, swig_obj)) SWIG_fail;
  ecode1 = SWIG_AsVal_int(swig_obj[0], &val1);
}
static PyMethodDef SwigMethods[] = {
	 { "hog", _wrap_hog, METH_VARARGS, NULL},
	 { "keep", _wrap_keep, METH_VARARGS, NULL},
	 { "spent", _wrap_spent, METH_VARARGS, NULL},
	 { NULL, NULL, 0, NULL }
};
'''

# The module those entries stand for: `crash` ends the interpreter when given
# 3, `hang` never returns the first time it is given None; `nap` takes a
# second and `stall` never returns when the pool is filled with them; `hog`
# takes memory until its worker's cap stops it (past 4 GB there was no cap,
# and it ends its worker as the kernel would end a process that takes the
# machine's memory); `keep` returns the memory it took past the cap
# (malloc-style: null there); `spent` leaves its worker no memory for its
# next step.
MODULE = textwrap.dedent('''
    import ctypes, os, signal, sys, time

    def filling():
        return any(f.f_code.co_name == "fill_pool" for f in _frames())

    def _frames():
        f = sys._getframe()
        while f:
            yield f
            f = f.f_back

    def nap(x):
        if filling():
            time.sleep(1)

    def stall(x):
        if filling():
            time.sleep(600)

    def hog(*args):
        if "libasan" in os.environ.get("LD_PRELOAD", ""):
            # the sanitizer's operator new, as the module's code calls it
            new = ctypes.CDLL(None)._Znwm
            new.restype, new.argtypes = ctypes.c_void_p, [ctypes.c_size_t]
            grab = lambda: ctypes.memset(new(1 << 20), 1, 1 << 20)
        else:
            grab = lambda: bytearray(1 << 20)
        held = []
        try:
            while len(held) < 4096:
                held.append(grab())
        except MemoryError:
            return
        os.kill(os.getpid(), signal.SIGKILL)

    kept = []

    def keep(*args):
        if "libasan" in os.environ.get("LD_PRELOAD", ""):
            malloc = ctypes.CDLL(None).malloc
            malloc.restype, malloc.argtypes = ctypes.c_void_p, [ctypes.c_size_t]
            while len(kept) < 4096:
                p = malloc(1 << 20)
                if not p:
                    break
                kept.append(ctypes.memset(p, 1, 1 << 20))
            else:
                os.kill(os.getpid(), signal.SIGKILL)

    class Spent:
        """A result whose inspection finds no memory left."""
        @property
        def __dict__(self):
            raise MemoryError

    def spent(*args):
        return Spent()

    class Thing:
        pass

    def new_Thing():
        return Thing()

    new_Point2f = new_Thing

    def crash(x):
        if x == 3:
            ctypes.string_at(0)
        return x

    def hang(t):
        if t is None and not os.path.exists("hung"):
            open("hung", "w").close()
            time.sleep(600)

    def fine(*args):
        return len(args)
''')


# A wrapper of a class with a member view (a point by value), the point's
# number field, and entries that lose a write through the view, keep it, or
# go on with an argument deleted while the call converted the next.
def oracle_wrapper():
    """The wrapper text: each entry's conversions as SWIG 4.1.1 writes them
    (a pointer per class argument, a double), in a METH_O or METH_VARARGS
    function, then the method table."""
    entries = [  # name, argument classes ("double" for a number), lines of its body
        ("Thing_pos_get", ["Thing"], ["  result = (demo::Point *)& ((arg1)->pos);\n"]),
        ("Point_x_set", ["Point", "double"], []),
        ("Point_x_get", ["Point"], []),
        ("leak", ["Thing"], []),
        ("keep", ["Thing"], []),
        ("pair", ["Thing", "Thing"], []),
        ("new_Thing", [], []),
        ("delete_Thing", ["Thing"], []),
    ]
    out = ['static swig_type_info _swigt__p_demo__%s = {"_p_demo__%s", "demo::%s *", 0, 0, (void*)0, 0};\n'
           % (c, c, c) for c in ("Thing", "Point")]
    out += ["static swig_cast_info _swigc__p_demo__%s[] = {  {&_swigt__p_demo__%s, 0, 0, 0},{0, 0, 0, 0}};\n"
            % (c, c) for c in ("Thing", "Point")]
    table = []
    for name, args, body in entries:
        one = len(args) == 1
        out.append("SWIGINTERN PyObject *_wrap_%s(PyObject *self, PyObject *args) {\n" % name)
        if one:
            out.append("  PyObject *swig_obj[1] ;\n  if (!args) SWIG_fail;\n  swig_obj[0] = args;\n")
        else:
            out.append("  PyObject *swig_obj[%d] ;\n  if (!SWIG_Python_UnpackTuple(args, \"%s\", %d, %d, swig_obj)) "
                       "SWIG_fail;\n" % (max(len(args), 1), name, len(args), len(args)))
        for k, a in enumerate(args, 1):
            if a == "double":
                out.append("  ecode%d = SWIG_AsVal_double(swig_obj[%d], &val%d);\n" % (k, k - 1, k))
            else:
                out.append("  res%d = SWIG_ConvertPtr(swig_obj[%d], &argp%d, SWIGTYPE_p_demo__%s, 0 |  0 );\n"
                           % (k, k - 1, k, a))
        out += body + ["}\n"]
        table.append('\t { "%s", _wrap_%s, %s, NULL},\n' % (name, name, "METH_O" if one else "METH_VARARGS"))
    return "".join(out) + "static PyMethodDef SwigMethods[] = {\n" + "".join(table) + \
        "\t { NULL, NULL, 0, NULL }\n};\n"


# Proxy objects with an address and a type name, as the runtime's read.
ORACLE_MODULE = textwrap.dedent('''
    class SwigPyObject:
        def __init__(self, target, type_name):
            self.target, self.type_name = target, type_name
        def __int__(self):
            return id(self.target) if self.target is not None else 0
        def __repr__(self):
            return "<Swig Object of type '%s *' at 0x%x>" % (self.type_name, int(self))

    class PointData:
        x = 0.0

    class ThingData:
        def __init__(self):
            self.pos = PointData()

    class Thing:
        def __init__(self):
            self.this = SwigPyObject(ThingData(), "demo::Thing")

    views = []

    def target(obj, type_name):
        s = obj if isinstance(obj, SwigPyObject) else getattr(obj, "this", None)
        if not isinstance(s, SwigPyObject) or s.type_name != type_name or s.target is None:
            raise TypeError("in method, argument of type '%s *'" % type_name)
        return s.target

    def new_Thing():
        return Thing()

    def new_Point2f():
        return SwigPyObject(PointData(), "demo::Point")

    def delete_Thing(t):
        target(t, "demo::Thing")
        t.this.target = None

    def Thing_pos_get(t):
        v = SwigPyObject(target(t, "demo::Thing").pos, "demo::Point")
        views.append(v)
        return v

    def Point_x_set(p, x):
        target(p, "demo::Point").x = float(x)

    def Point_x_get(p):
        return target(p, "demo::Point").x

    def leak(t):
        pos = target(t, "demo::Thing").pos
        for v in views:
            if v.target is pos:
                copy = PointData()
                copy.x = pos.x
                v.target = copy

    def keep(t):
        target(t, "demo::Thing")

    def pair(a, b):
        target(a, "demo::Thing")
        target(b, "demo::Thing")
        return 1
''')


def fake_build(tmp_path, wrapper=WRAPPER, module=MODULE):
    gen = tmp_path / "module" / "gen"
    gen.mkdir(parents=True)
    (gen / "pyzenv_wrap.cxx").write_text(wrapper)
    py = tmp_path / "python"
    py.mkdir()
    (py / "_pyzenv.py").write_text(module)
    (py / "pyzenv.py").write_text("")
    return tmp_path


def test_argument_kinds_come_from_the_wrapper(tmp_path):
    table = signatures.load(str(fake_build(tmp_path)))["entries"]
    assert table["crash"]["forms"] == [{"min": 1, "max": 1, "args": [{"kind": "num", "num": "int32", "type": "int"}]}]
    assert table["hang"]["forms"][0]["args"] == [{"kind": "ptr", "desc": "_p_demo__Thing", "type": "demo::Thing *"}]
    seq, two = table["fine"]["forms"]
    assert seq["args"][0]["kind"] == "seq" and seq["args"][0]["desc"] == "_p_std__vectorT_int_t"
    assert [a["num"] for a in two["args"]] == ["double", "bool"]


def fuzz(build, out, *options, timeout=300, raw=False):
    """A run over a fake build; without its raw shares unless `raw`."""
    options = list(options) + ([] if raw else ["--no-raw"])
    proc = subprocess.run([sys.executable, FUZZ, "--build", str(build), "--out", str(out)] + options,
                          capture_output=True, text=True, timeout=timeout)
    return proc, json.loads((out / "report.json").read_text())


def test_crashes_and_hangs_are_named_and_the_run_goes_on(tmp_path):
    build = fake_build(tmp_path)
    out = tmp_path / "out"
    proc, report = fuzz(build, out, "--calls", "200", "--workers", "2", "--hang", "3", "--memory", "0")
    assert proc.returncode == 1, proc.stdout + proc.stderr
    kinds = {(f["kind"], f["entry"]) for f in report["findings"]}
    assert ("crash", "crash") in kinds and ("hang", "hang") in kinds
    crash = next(f for f in report["findings"] if f["kind"] == "crash")
    assert crash["call"] == "3" and crash["label"].startswith(("call:", "fill:"))
    assert "--replay" in crash["replay"]
    # every planned call was made, around the crashes (the hung calls each
    # end one worker, which goes on behind them)
    assert report["calls"] >= 6 * 200
    assert "CRASH in crash" in proc.stdout
    # a fill call that hangs is reported once and skipped by the workers
    # that follow, and so is a slow one; replaying the hang repeats it
    stalls = [f for f in report["findings"] if f["entry"] == "stall"]
    assert [(f["kind"], f["label"][:5]) for f in stalls] == [("hang", "fill:")]
    log = (out / "share-000.log").read_text().splitlines()
    workers = sum(1 for line in log if line.startswith("fill:") and "\tcrash\t" in line)
    assert workers > 2
    assert sum(1 for line in log if line.startswith("fill:") and "\tstall\t" in line) == 1
    assert sum(1 for line in log if line.startswith("fill:") and "\tnap\t" in line) == 1
    assert sum(1 for line in log if line.startswith("call:") and "\tstall\t" in line) == 200
    replay = subprocess.Popen(stalls[0]["replay"].split(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    try:
        with pytest.raises(subprocess.TimeoutExpired):
            replay.wait(timeout=10)
    finally:
        os.killpg(replay.pid, signal.SIGKILL)
        replay.wait()


def test_a_worker_past_its_memory_cap_is_an_allocator_limit(tmp_path):
    """A call that takes memory without end is stopped by the worker's cap:
    MemoryError in a normal build, an allocator limit under the sanitizer,
    never a worker that the kernel kills. A worker left without memory for
    its own steps after a call is an allocator limit too."""
    build = fake_build(tmp_path, HOG_WRAPPER)
    out = tmp_path / "out"
    proc, report = fuzz(build, out, "--calls", "3", "--memory", "1024")
    found = [(f["kind"], f["entry"], f.get("summary", "")) for f in report["findings"]]
    assert proc.returncode == 0 and all(kind == "allocator limit" for kind, _, _ in found), found
    # each call of `hog` and `keep` ends its worker under the sanitizer, and
    # every call of `spent` does
    log = [line.split("\t") for line in (out / "share-000.log").read_text().splitlines()]
    made = [fields[1] for fields in log if fields[0].startswith(("fill:", "call:"))]
    assert sorted(entry for _, entry, _ in found) == sorted(e for e in made if e == "spent" or sanitized())
    assert report["calls"] >= 3 * 3


def test_oracles_find_lost_writes_and_freed_arguments(tmp_path):
    """Besides crashes: a write through a member view that its object no
    longer sees after a call, and a call that went on with an argument
    another argument's conversion deleted."""
    build = fake_build(tmp_path, oracle_wrapper(), ORACLE_MODULE)
    out = tmp_path / "out"
    proc, report = fuzz(build, out, "--calls", "400", "--workers", "1", "--memory", "0")
    found = {(f["kind"], f["entry"]) for f in report["findings"]}
    assert proc.returncode == 1 and found == {("lost write", "leak"), ("freed argument", "pair")}, found
    assert "LOST WRITE in leak" in proc.stdout and "argument 1's Thing_pos_get.Point_x_get" in proc.stdout


# One entry that crashes when the proxy classes were never imported.
ALONE_WRAPPER = r'''
SWIGINTERN PyObject *_wrap_alone(PyObject *self, PyObject *args) {
  PyObject *swig_obj[1] ;
  if (!SWIG_Python_UnpackTuple(args, "alone", 1, 1, swig_obj)) SWIG_fail;
  ecode1 = SWIG_AsVal_int(swig_obj[0], &val1);
}
static PyMethodDef SwigMethods[] = {
	 { "alone", _wrap_alone, METH_VARARGS, NULL},
	 { NULL, NULL, 0, NULL }
};
'''
ALONE_MODULE = textwrap.dedent('''
    import ctypes, sys

    def new_Point2f():
        return object()

    def alone(x):
        if "pyzenv" not in sys.modules:
            ctypes.string_at(0)
''')


def test_raw_shares_run_the_extension_alone(tmp_path):
    """Every entry is also called by workers that import the extension
    without pyzenv: a fault that only shows there is found, and named as
    coming from a raw share."""
    build = fake_build(tmp_path, ALONE_WRAPPER, ALONE_MODULE)
    proc, report = fuzz(build, tmp_path / "out", "--calls", "5", raw=True)
    crashes = [f for f in report["findings"] if f["kind"] == "crash"]
    assert crashes and {f["entry"] for f in crashes} == {"alone"}, proc.stdout
    plans = [json.loads((tmp_path / "out" / ("share-%03d.json" % f["share"])).read_text()) for f in crashes]
    assert all(plan["raw"] for plan in plans)
    proc, report = fuzz(build, tmp_path / "quiet", "--calls", "5")
    assert proc.returncode == 0 and report["findings"] == [], report["findings"]


def test_smoke_run_of_the_built_module(tmp_path):
    """The fixed-seed run over every entry of the built module: no crash, no
    hang, no object of a second proxy type."""
    proc = subprocess.run([sys.executable, FUZZ, "--smoke", "--quiet", "--build", os.path.dirname(BUILD_PYTHON),
                           "--out", str(tmp_path)], capture_output=True, text=True, timeout=600)
    report = json.loads((tmp_path / "report.json").read_text())
    # (a sanitized build's allocator refusing a huge request is no fault)
    found = ["%s %s(%s) %s" % (f["kind"], f["entry"], f.get("call", "")[:200], f.get("summary", ""))
             for f in report["findings"] if f["kind"] != "allocator limit"]
    assert proc.returncode == 0 and found == [], "\n".join(found) + proc.stderr[-2000:]
    assert report["calls"] > report["entries"]
