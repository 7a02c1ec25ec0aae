"""Python code run while a call converts its arguments (a `this` that is a
property, a sequence's __len__) that frees or moves an argument converted
before it: the call is refused with that argument's TypeError instead of
running on freed or moved memory. Code that frees or moves nothing the call
holds refuses nothing."""
import pytest

import _pyzenv
import pyzenv
from tests.helpers import run_python

SETUP = '''
import gc, _pyzenv as m, pyzenv as p
class Evil:
    """Stands for `target`; the `at`-th read of its `this` runs `act` first
    (a dispatcher's type test reads it once before the conversion)."""
    def __init__(self, target, act, at=1):
        self.target, self.act, self.at, self.reads = target, act, at, 0
    @property
    def this(self):
        self.reads += 1
        if self.reads == self.at:
            self.act()
        return self.target.this
class Points:
    """A sequence of three points whose length, when read, runs `act`."""
    def __init__(self, act=lambda: None, make=lambda i: p.Point2f(i, i * i + 1)):
        self.act, self.make = act, make
    def __len__(self):
        self.act()
        return 3
    def __getitem__(self, i):
        if i >= 3:
            raise IndexError(i)
        return self.make(i)   # a fresh proxy, gone once copied
class Lazy:
    """A `this` built on first use from temporaries that go at once."""
    def __init__(self):
        self.made = None
    @property
    def this(self):
        if self.made is None:
            self.made = p.Region(p.Rect2i(p.Point2i(0, 0), p.Point2i(3, 3)))
        return self.made.this
def grow(v, make):
    for _ in range(64):
        v.push_back(make())
'''

CASES = [
    # self deleted by argument 2's conversion
    ("r, o = p.Region(), p.Region()\n"
     "m.Region_union2(r, Evil(o, lambda: m.delete_Region(r)))",
     "in method 'Region_union2', argument 1 of type 'zenv::Region const *'"),
    # a point vector deleted by the next point list's length
    ("src = p.Point2fVec()\n"
     "for i in range(3): src.push_back(p.Point2f(i, i * i))\n"
     "m.get_affine_transform(src, Points(lambda: m.delete_Point2fVec(src)))",
     "in method 'get_affine_transform', argument 1 of type "
     "'std::vector< lumenfold::geometry::Point2f,std::allocator< lumenfold::geometry::Point2f > > const &'"),
    # objects held through shared pointers
    ("b, o = p.BlobExc(), p.BlobExc()\n"
     "m.BlobExc_union_with(b, Evil(o, lambda: m.delete_BlobExc(b)))",
     "in method 'BlobExc_union_with', argument 1 of type 'zenv::BlobExc *'"),
    ("c = p.CaliperSingleEdge()\n"
     "m.CaliperSingleEdge_get_caliper_result(c, 0, Evil(p.CaliperSingleEdgeResult(), "
     "lambda: m.delete_CaliperSingleEdge(c)))",
     "in method 'CaliperSingleEdge_get_caliper_result', argument 1 of type 'zenv::CaliperSingleEdge const *'"),
    # an element whose vector reallocates
    ("v = p.ZnRegionVec(); v.push_back(p.Region()); e = v[0]\n"
     "m.Region_union2(e, Evil(p.Region(), lambda: grow(v, p.Region)))",
     "in method 'Region_union2', argument 1 of type 'zenv::Region const *'"),
    # the geometry dispatchers and the archives' typed entries, whose type
    # tests read `this` before the conversions
    ("c, c2 = p.Circle2f(), p.Circle2f()\n"
     "m.distance(c, Evil(c2, lambda: m.delete_Circle2f(c), at=2))",
     "in method 'distance', argument 1 of type 'lumenfold::geometry::Circle2f const &'"),
    ("a, b = p.Rect2f(), p.Rect2f()\n"
     "m.difference(a, b, Evil(p.MultiPolygon2f(), lambda: m.delete_Rect2f(a), at=2))",
     "in method 'difference', argument 1 of type 'lumenfold::geometry::Rect2f const &'"),
    # a check after the conversions (the extent of a number's pointer) reads
    # `this` again, whose code frees argument 1 then
    ("ring = p.Ring2f()\n"
     "for i in range(3): ring.push_back(p.Point2f(i, i * i))\n"
     "out = type('Out', (), {'this': p.ZnVec4f(0, 0, 0, 0)(0)})()\n"
     "m.min_enclosing_circle(ring, p.Point2f(), Evil(out, lambda: m.delete_Ring2f(ring), at=3))",
     "in method 'min_enclosing_circle', an argument was freed or moved while the arguments were converted"),
    # ... and a check that weighs that extent against argument 1
    ("it = p.MatConstIterator(p.Mat(3, 4, 4))\n"
     "pos = type('Pos', (), {'this': p.ZnVec4i(0, 0, 0, 0)(0)})()\n"
     "m.MatConstIterator_pos(it, Evil(pos, lambda: m.delete_MatConstIterator(it), at=3))",
     "in method 'MatConstIterator_pos', an argument was freed or moved while the arguments were converted"),
    ("ar = p.BinaryOutputArchive()\n"
     "m.BinaryOutputArchive_write(ar, Evil(p.Point2f(), lambda: m.delete_BinaryOutputArchive(ar), at=3))",
     "in method 'BinaryOutputArchive_write', argument 1 of type 'zenv::serialize::BinaryOutputArchive *'"),
]


@pytest.mark.parametrize("body, text", CASES)
def test_argument_freed_or_moved_during_conversion_refuses_the_call(body, text):
    code = (SETUP + "try:\n    " + body.replace("\n", "\n    ") +
            "\n    print('went on')\nexcept TypeError as e:\n    print(e)\n"
            "gc.collect()\njunk = [p.Region() for _ in range(100)]\nprint('ok')\n")
    rc, out, err = run_python(code, env={"MALLOC_PERTURB_": "165"})
    assert rc == 0, err
    assert out.splitlines() == [text, "ok"]


@pytest.mark.parametrize("body", [
    # fresh points freed as soon as they are copied
    "t = m.get_affine_transform(Points(), Points())",
    # code that frees what the call does not hold
    "r, o, x = p.Region(), p.Region(), p.Region()\nm.Region_union2(r, Evil(o, lambda: m.delete_Region(x)))",
    # an argument deleted before its own conversion is refused by it
    "c, c2 = p.Circle2f(), p.Circle2f()\nm.distance(c2, Evil(c, lambda: m.delete_Circle2f(p.Circle2f())))",
    # temporaries that the conversion's own code makes and lets go (another
    # call's dispatcher tests them): points made from integer points, a
    # `this` built on first use
    "src = p.Point2fVec()\n"
    "for i in range(3): src.push_back(p.Point2f(i, i * i))\n"
    "t = m.get_affine_transform(src, Points(make=lambda i: p.Point2f(p.Point2i(i, i * i + 1))))",
    "r = p.Region(p.Rect2i(p.Point2i(1, 1), p.Point2i(4, 4)))\nu = m.Region_union2(r, Lazy())",
])
def test_code_that_frees_nothing_held_refuses_nothing(body):
    rc, out, err = run_python(SETUP + body + "\nprint('ok')\n")
    assert rc == 0 and out.strip() == "ok", err


# Two threads whose conversions run Python code that waits for the other
# thread: thread B converts its arguments and waits in its second one; thread
# A converts its first argument and waits in its second one; B then deletes
# A's first argument and finishes its own call, and A goes on. B's call holds
# only live objects and runs; A's call is refused for its freed argument, as
# in one thread.
THREADED = SETUP + '''
import threading
b_in, a_in, b_done = threading.Event(), threading.Event(), threading.Event()
def wait_for(ev):
    assert ev.wait(30)
class Blocking:
    """Stands for `target`; its `this` runs `act`."""
    def __init__(self, target, act):
        self.target, self.act = target, act
    @property
    def this(self):
        self.act()
        return self.target.this
results = {}
def run(key, call):
    try:
        call()
        results[key] = "ran"
    except TypeError as e:
        results[key] = str(e)
    if key == "B":
        b_done.set()
def b_act():
    b_in.set()
    wait_for(a_in)
    FREE()
def a_act():
    a_in.set()
    wait_for(b_done)
'''


@pytest.mark.parametrize("body, text", [
    # a `this` property
    ("ra, rb = p.Region(), p.Region()\n"
     "FREE = lambda: m.delete_Region(ra)\n"
     "call_b = lambda: m.Region_union2(rb, Blocking(p.Region(), b_act))\n"
     "call_a = lambda: m.Region_union2(ra, Blocking(p.Region(), a_act))\n",
     "in method 'Region_union2', argument 1 of type 'zenv::Region const *'"),
    # a sequence's length
    ("def points():\n"
     "    v = p.Point2fVec()\n"
     "    for i in range(3): v.push_back(p.Point2f(i, i * i))\n"
     "    return v\n"
     "sa, sb = points(), points()\n"
     "FREE = lambda: m.delete_Point2fVec(sa)\n"
     "call_b = lambda: m.get_affine_transform(sb, Points(b_act))\n"
     "call_a = lambda: m.get_affine_transform(sa, Points(a_act))\n",
     "in method 'get_affine_transform', argument 1 of type "
     "'std::vector< lumenfold::geometry::Point2f,std::allocator< lumenfold::geometry::Point2f > > const &'"),
], ids=["this property", "sequence length"])
def test_threads_interleaved_in_conversions_refuse_only_the_freed(body, text):
    code = (THREADED + body +
            "tb = threading.Thread(target=run, args=('B', call_b)); tb.start()\n"
            "wait_for(b_in)\n"
            "ta = threading.Thread(target=run, args=('A', call_a)); ta.start()\n"
            "ta.join(); tb.join()\n"
            "gc.collect()\njunk = [p.Region() for _ in range(100)]\n"
            "print(results['A']); print(results['B'])\n")
    rc, out, err = run_python(code, env={"MALLOC_PERTURB_": "165"})
    assert rc == 0, err
    assert out.splitlines() == [text, "ran"]


class RaisingThis:
    """An argument whose `this` raises `exc`."""
    def __init__(self, exc):
        self.exc = exc

    @property
    def this(self):
        raise self.exc


class RaisingItems:
    """A sequence of three items whose length (`at_length`) or items raise
    `exc`."""
    def __init__(self, exc, at_length=False):
        self.exc, self.at_length = exc, at_length

    def __len__(self):
        if self.at_length:
            raise self.exc
        return 3

    def __getitem__(self, i):
        raise self.exc


def point_vector():
    v = pyzenv.Point2fVec()
    for i in range(3):
        v.push_back(pyzenv.Point2f(i, i * i))
    return v


# Where a conversion runs Python code: a `this` read by a plain wrapper, by
# an overload dispatcher's tests, by an operator (which gives NotImplemented
# for a wrong type), by the geometry and archive dispatchers; a sequence's
# items and length read by the point lists and the container family.
CONVERSIONS = [
    ("plain wrapper's this", lambda x: _pyzenv.Region_union2(pyzenv.Region(), RaisingThis(x))),
    ("dispatcher's this", lambda x: pyzenv.Point2f(RaisingThis(x))),
    ("operator's this", lambda x: pyzenv.Point2f(1, 2) + RaisingThis(x)),
    ("operator dispatcher's this", lambda x: pyzenv.Point2f(1, 2) * RaisingThis(x)),
    ("geometry dispatcher's this", lambda x: _pyzenv.distance(pyzenv.Circle2f(), RaisingThis(x))),
    ("archive operator's this", lambda x: pyzenv.BinaryOutputArchive() & RaisingThis(x)),
    ("point list's items", lambda x: _pyzenv.get_affine_transform(point_vector(), RaisingItems(x))),
    ("container sequence's items", lambda x: pyzenv.ZnPoint2fVec(RaisingItems(x))),
    ("container sequence's length", lambda x: pyzenv.ZnPoint2fVec(RaisingItems(x, at_length=True))),
]


@pytest.mark.parametrize("exc, raised", [
    (KeyboardInterrupt, KeyboardInterrupt),
    (SystemExit(3), SystemExit),
    (MemoryError, MemoryError),
    # what is no interrupt still says the argument is of a wrong type
    (RuntimeError("no object here"), TypeError),
], ids=["KeyboardInterrupt", "SystemExit", "MemoryError", "other errors"])
@pytest.mark.parametrize("call", [c for _, c in CONVERSIONS], ids=[n for n, _ in CONVERSIONS])
def test_interrupts_raised_while_arguments_convert_reach_the_caller(call, exc, raised):
    with pytest.raises(BaseException) as e:
        call(exc)
    assert type(e.value) is raised, repr(e.value)
    if raised is SystemExit:
        assert e.value is exc and e.value.code == 3
    # the next call converts as before
    assert pyzenv.Point2f(pyzenv.Point2i(1, 2)).y == 2


# A dict whose `items` raises or gives no sequence, and item pairs whose
# length or items raise: each is refused as a wrong type, an interrupt
# reaches the caller as itself; none reads an item that is not there.
MAPPINGS = r'''
import pyzenv


class Items(dict):
    def __init__(self, items):
        super().__init__({1: 2.0})
        self._items = items

    def items(self):
        return self._items()


class Pair:
    def __init__(self, exc, at_length):
        self.exc, self.at_length = exc, at_length

    def __len__(self):
        if self.at_length:
            raise self.exc
        return 2

    def __getitem__(self, i):
        raise self.exc


def raising(exc):
    raise exc


CASES = {
    "items raises": lambda exc: Items(lambda: raising(exc)),
    "an item's items raise": lambda exc: Items(lambda: [Pair(exc, False)]),
    "an item's length raises": lambda exc: Items(lambda: [Pair(exc, True)]),
}
for name, make in CASES.items():
    got = []
    for exc in (KeyboardInterrupt(), SystemExit(3), MemoryError(), RuntimeError("not here")):
        try:
            pyzenv.ZnIntDoubleMap(make(exc))
            got.append("done")
        except BaseException as e:
            got.append(type(e).__name__)
    print(name + ": " + " ".join(got))
try:
    pyzenv.ZnIntDoubleMap(Items(lambda: 42))
except TypeError:
    print("no sequence: TypeError")
assert pyzenv.ZnIntDoubleMap({1: 2.0})[1] == 2.0
'''


def test_mappings_whose_items_cannot_be_read_are_refused():
    rc, out, err = run_python(MAPPINGS)
    assert rc == 0, err[-2000:]
    want = "KeyboardInterrupt SystemExit MemoryError TypeError"
    assert out.splitlines() == ["items raises: " + want, "an item's items raise: " + want,
                                "an item's length raises: " + want, "no sequence: TypeError"]
