"""One fuzz worker: a pool of objects made by the module's own constructors,
then the calls of its share of the entries, each written to the log before
it is made, so that a crash names its entry and call.

usage: worker.py PLAN.json

The plan (written by fuzz.py) names the seed, the share (a list of entries,
each called `calls` times in an order shuffled by the seed), the first call
to make (after a crash the run goes on behind it), the entry table and the
log. Everything the worker draws comes from random generators seeded by the
plan, so running a plan again repeats its calls.
"""
import json
import math
import os
import random
import re
import struct
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- values ------------------------------------------------------------------

INT_RANGES = {
    "int8": (-2**7, 2**7 - 1), "uint8": (0, 2**8 - 1), "int16": (-2**15, 2**15 - 1), "uint16": (0, 2**16 - 1),
    "int32": (-2**31, 2**31 - 1), "uint32": (0, 2**32 - 1), "int64": (-2**63, 2**63 - 1),
    "uint64": (0, 2**64 - 1), "char": (-2**7, 2**7 - 1), "bool": (0, 1),
}
SMALL_INTS = [0, 1, 2, 3, 4, 5, 7, 8, 16, -1]
FLOATS = [0.0, 0.5, 1.0, 2.0, 3.25, -1.5, 10.0, 100.0, 1e-3]
EXTREME_FLOATS = [float("nan"), float("inf"), float("-inf"), -0.0, 1e300, -1e300, 5e-324, 3.4028235e38, 3.5e38,
                  1e15, -1e15, 2.0**31, 2.0**63, 2.0**64]
TEXTS = ["", "a", "abc", "x" * 300, "\x00", "\u00e9\u4e2d", "%s%n%x", "1.5", "POLYGON((0 0,1 0,1 1,0 0))",
         "POINT(1 2)", "LINESTRING(0 0,1 1)", "a\x00b"]
WRONG = [None, 0, -1, 1.5, "", "ab", b"x", [], [1, 2], (1.0, 2.0), {}, object(), 2**64, float("nan"), True]


class LenRaises:
    """A sequence whose length cannot be read."""
    def __len__(self):
        raise ValueError("no length")

    def __getitem__(self, i):
        return 0


class LenChanges:
    """A sequence whose length grows each time it is read."""
    def __init__(self, items):
        self.items = list(items)
        self.reads = 0

    def __len__(self):
        self.reads += 1
        return len(self.items) + 3 * self.reads

    def __getitem__(self, i):
        if i >= len(self.items):
            raise IndexError(i)
        return self.items[i]


class LenShrinks:
    """A sequence that loses its items after its length was read."""
    def __init__(self, items):
        self.items = list(items)

    def __len__(self):
        n = len(self.items)
        self.items = self.items[:1]
        return n

    def __getitem__(self, i):
        return self.items[i]


class ItemRaises:
    """A sequence whose second item fails."""
    def __init__(self, items):
        self.items = list(items) or [0, 0]

    def __len__(self):
        return max(2, len(self.items))

    def __getitem__(self, i):
        if i == 1:
            raise RuntimeError("item fails")
        return self.items[i % len(self.items)]


class HugeLen:
    """A sequence that claims more items than any memory holds."""
    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        if i > 3:
            raise IndexError(i)
        return 0


def arrays(rng):
    """NumPy arrays of several layouts."""
    kinds = [
        lambda: np.array(2),
        lambda: np.zeros((rng.randint(0, 9), rng.randint(0, 9)), np.uint8),
        lambda: np.arange(24, dtype=np.float32).reshape(2, 3, 4),
        lambda: np.ones((5, 7), np.int16)[::2, ::-1],
        lambda: np.full((3,), 7, np.int64),
        lambda: np.zeros((4, 4, 3), np.uint8),
        lambda: np.array([], np.float64),
        lambda: np.arange(6, dtype=np.uint8).reshape(2, 3).T,
    ]
    return rng.choice(kinds)()


# ---- the pool ----------------------------------------------------------------


def swig_object(o):
    """The runtime's pointer object behind o (itself or its `this`), or None."""
    if type(o).__name__ == "SwigPyObject":
        return o
    d = getattr(o, "__dict__", None)
    if isinstance(d, dict):
        t = d.get("this")
        if t is not None and type(t).__name__ == "SwigPyObject":
            return t
    return None


class Pool:
    """Objects the module made, by type descriptor, kept across entries."""
    PER_TYPE = 12

    def __init__(self, types, rng):
        self.rng = rng
        self.by_name = {}
        for mangled, names in types["names"].items():
            for n in names:
                self.by_name.setdefault(n.replace(" ", ""), mangled)
        self.accepts = {}   # descriptor -> descriptors whose objects it takes
        for mangled, casts in types["casts"].items():
            self.accepts[mangled] = casts or [mangled]
        self.items = {}     # descriptor -> [object]
        self.next_id = 0
        self.tags = {}      # id(object) -> its name in the log
        self.elements = {}  # id(element view) -> (element view, its container)
        self.classy = lambda o: False  # whether o is an object of a class with a virtual table
        self.bare = set()   # descriptors of the pointer objects entries returned without a proxy
        self.kept = {}      # descriptor -> [object] offered now and then to the share's calls, never replaced
        self.offer_kept = False
        self.kept_rng = random.Random(0)  # its own draws (the pool's stay as they were); the worker seeds it
        self.huge = {}      # descriptor -> objects with huge results (Squeeze), apart from the pool
        self.prefer_huge = False  # object arguments drawn from `huge` first (a squeezed call)
        self.huge_rng = random.Random(0)  # its own draws, as kept_rng's; the worker seeds it

    def descriptor_of(self, o):
        s = swig_object(o)
        if s is None:
            return None
        text = repr(s)  # "<Swig Object of type 'T *' at 0x...>": no C++ access
        start = text.find("type '")
        end = text.rfind("' at ")
        if start < 0 or end < 0:
            return None
        return self.by_name.get(text[start + 6:end].replace(" ", ""))

    def add(self, o, depth=0):
        if isinstance(o, (tuple, list)) and depth == 0:
            for x in o[:4]:
                self.add(x, 1)
            return
        d = self.descriptor_of(o)
        if d is None or id(o) in self.tags:
            return
        bucket = self.items.setdefault(d, [])
        if type(o).__name__ == "SwigPyObject":
            self.bare.add(d)
        self.tags[id(o)] = "%s#%d" % (d[3:40], self.next_id)
        self.next_id += 1
        if len(bucket) < self.PER_TYPE:
            bucket.append(o)
        else:
            k = self.rng.randrange(len(bucket))
            self.tags.pop(id(bucket[k]), None)
            bucket[k] = o

    def keep(self, o):
        """Adds o for good: `of` offers it now and then to the calls of the
        share (not to the fill or the archive rounds), whatever the pool
        holds by then."""
        d = self.descriptor_of(o)
        if d is None or id(o) in self.tags:
            return
        self.tags[id(o)] = "%s#%d" % (d[3:40], self.next_id)
        self.next_id += 1
        self.kept.setdefault(d, []).append(o)

    def of(self, desc):
        """An object that the conversion of `desc` takes, or None (in a
        squeezed call mostly one with huge results)."""
        cands = [d for d in self.accepts.get(desc, [desc]) if self.items.get(d)]
        got = self.rng.choice(self.items[self.rng.choice(cands)]) if cands else None
        kept = [o for d in self.accepts.get(desc, [desc]) for o in self.kept.get(d, [])]
        if kept and self.offer_kept and self.kept_rng.random() < 0.1:
            return self.kept_rng.choice(kept)
        huge = [o for d in self.accepts.get(desc, [desc]) for o in self.huge.get(d, [])] if self.prefer_huge else []
        if huge and self.huge_rng.random() < 0.8:
            return self.huge_rng.choice(huge)
        return got

    def any(self):
        if not self.items:
            return None
        return self.rng.choice(self.items[self.rng.choice(sorted(self.items))])

    def pointer(self):
        """What a `void *` takes: mostly an element view (which reaches the
        run of elements after it), of a class with a virtual table where one
        comes up (`classy`), else any object: every type the module returns,
        those without a proxy class included (an allocator, a map of
        strings)."""
        if self.bare and self.rng.random() < 0.3:
            return self.rng.choice(self.items[self.rng.choice(sorted(self.bare))])
        if self.elements and self.rng.random() < 0.75:
            views = list(self.elements.values())
            picks = [self.rng.choice(views)[0] for _ in range(4)]
            return next((v for v in picks if self.classy(v)), picks[0])
        return self.any()


def describe(v, tags):
    if id(v) in tags:
        return "<%s>" % tags[id(v)]
    if isinstance(v, np.ndarray):
        return "ndarray%s%s" % (v.shape, v.dtype)
    if isinstance(v, (LenRaises, LenChanges, LenShrinks, ItemRaises, HugeLen)):
        return type(v).__name__
    if isinstance(v, Hostile):
        return "Hostile(%s, %s)" % (describe(v.target, tags), v.label)
    if isinstance(v, HostileSeq):
        return "HostileSeq(%s, %s)" % (describe(v.items, tags), v.label)
    if isinstance(v, (list, tuple)):
        inner = ", ".join(describe(x, tags) for x in v[:6]) + (", ..." if len(v) > 6 else "")
        if isinstance(v, list):
            return "[%s]" % inner
        return "(%s,)" % inner if len(v) == 1 else "(%s)" % inner
    if isinstance(v, (int, float, str, bytes, type(None), bool, slice)):
        r = repr(v)
        return r if len(r) <= 60 else r[:40] + "...(%d)" % len(r)
    return type(v).__name__


class Values:
    """Argument values by the entry table's argument descriptions: in range,
    extreme, or of the wrong kind."""

    def __init__(self, pool, rng):
        self.pool, self.rng = pool, rng

    def number(self, num, mode):
        rng = self.rng
        if num in ("float", "double"):
            if mode == "normal":
                return rng.choice(FLOATS + [rng.uniform(-20, 20)] + [rng.randint(0, 9)])
            return rng.choice(EXTREME_FLOATS + [2**53 + 1, -2**31])
        lo, hi = INT_RANGES.get(num, INT_RANGES["int64"])
        if num == "bool":
            return rng.choice([True, False, 0, 1]) if mode == "normal" else rng.choice([2, -1, 2**64, 0.0])
        if mode == "normal":
            v = rng.choice(SMALL_INTS + [rng.randint(0, 64)])
            return v if v >= lo else 0
        return rng.choice([lo, hi, lo - 1, hi + 1, 2**31 - 1, -2**31, 2**31, 2**32, 2**62, -2**63, 2**63, 2**64,
                           1 << 20, 1 << 26, 1 << 30, 65535, 46341, -7])

    def sequence_items(self, elem, n):
        return [self.value(elem, "normal" if self.rng.random() < 0.9 else "extreme") for _ in range(n)]

    def value(self, arg, mode=None):
        rng = self.rng
        if mode is None:
            r = rng.random()
            mode = "normal" if r < 0.7 else ("extreme" if r < 0.85 else "wrong")
        kind = arg.get("kind", "any")
        if mode == "wrong" or kind == "any":
            return self.wrong()
        if kind == "num":
            return self.number(arg.get("num", "int64"), mode)
        if kind == "text":
            return rng.choice(TEXTS[:3]) if mode == "normal" else rng.choice(TEXTS + [b"bytes", None])
        if kind == "slice":
            bounds = [None, 0, 1, -1, 2, 5, -3, 2**63 - 1, -2**63]
            step = [None, 1, 2, -1, -2, 3, 0, 2**63 - 1, -2**63] if mode == "extreme" else [None, 1, 2, -1]
            return slice(rng.choice(bounds), rng.choice(bounds), rng.choice(step))
        if kind == "ptr":
            if mode == "normal" or rng.random() < 0.5:
                # (a `void *` takes a pointer to anything)
                got = self.pool.pointer() if arg.get("desc") == "_p_void" else self.pool.of(arg.get("desc"))
                if got is not None:
                    return got
            return rng.choice([None, self.pool.any(), 0])
        if kind == "seq":
            r = rng.random()
            elem = arg.get("elem", {"kind": "any"})
            if mode == "normal":
                if r < 0.5:
                    got = self.pool.of(arg.get("desc"))
                    if got is not None:
                        return got
                items = self.sequence_items(elem, rng.randint(0, 4))
                return items if r < 0.8 else tuple(items)
            items = self.sequence_items(elem, rng.randint(1, 4))
            lies = [np.array(2), LenRaises(), LenChanges(items), LenShrinks(items), ItemRaises(items), HugeLen(),
                    [None] + items, items + [2**31], items + [object()], range(3), "ab", b"\x01\x02",
                    np.arange(3), np.zeros((2, 2))]
            return rng.choice(lies)
        return self.wrong()

    def wrong(self):
        rng = self.rng
        r = rng.random()
        if r < 0.4:
            got = self.pool.any()
            if got is not None:
                return got
        if r < 0.5:
            return arrays(rng)
        if r < 0.55:
            return rng.choice([LenRaises(), HugeLen(), np.array(2)])
        return rng.choice(WRONG)


def many_edged(m):
    """Shapes with a vertex at every pixel of their long sides, standing
    upright (a rasteriser that visits every edge on every row takes time by
    the square of their height): a one-pixel strip, the same strip turned
    a little (vertices off the pixel grid) and a thin ellipse, as the sets the
    conversions give, their polygons and their outer rings."""
    n = 1 << 17
    out = []
    try:
        shapes = [m.new_RotateRect2f(m.new_Point2f(10.5, n / 2), m.new_Size2f(1, n), m.new_Radian(0)),
                  m.new_RotateRect2f(m.new_Point2f(10.25, n / 2), m.new_Size2f(1, n), m.new_Radian(1e-4)),
                  m.new_Ellipse2f(m.new_Point2f(10.5, n / 2), m.new_Size2f(3, n), m.new_Radian(0))]
    except Exception:
        return out
    for shape in shapes:
        for kind, more in (("2i", ()), ("2f", ()), ("2f", (1.0,))):
            try:
                sets = getattr(m, "new_MultiPolygon" + kind)()
                m.convert_to_multipolygon(sets, shape, *more)
                first = getattr(m, "Polygon%sVec___getitem__" % kind)(sets, 0)
                polygon = getattr(m, "new_Polygon" + kind)()
                getattr(m, "Polygon%s_outer_set" % kind)(polygon, getattr(m, "Polygon%s_outer_get" % kind)(first))
                out += [sets, polygon, getattr(m, "Polygon%s_outer_get" % kind)(polygon)]
            except Exception:
                pass
    return out


# ---- oracles -------------------------------------------------------------------


def address(o):
    """The address of the object behind o's proxy object (0 when it holds
    none), or None for an object without one."""
    s = swig_object(o)
    if s is None:
        return None
    try:
        return int(s)
    except Exception:
        return None


def other_value(old, num):
    """A value of the number kind `num` that differs from `old`."""
    if num == "bool":
        return not old
    if num in ("float", "double"):
        return 7.25 if old != 7.25 else -3.5
    return 7 if old != 7 else 5


class Views:
    """View coherence: before a call, views of its object arguments' members
    (the getters of a member held by value) and of their element 0 (a
    container's `__getitem__`); after it, a value written through each view
    must read back through its object, unless the object itself moved or
    went, or its member (element) now lies elsewhere, as when the call
    replaced that storage."""

    PER_CALL = 6

    def __init__(self, module, entries, pool, note=lambda text: None):
        self.module, self.pool, self.note = module, pool, note
        self.getters = {}   # descriptor -> member getters
        self.fields = {}    # descriptor -> (getter, setter, number kind)
        for name, e in entries.items():
            if len(e["forms"]) != 1:
                continue
            form = e["forms"][0]
            args = form["args"]
            if not args or args[0].get("kind") != "ptr":
                continue
            if name.endswith("_get") and form.get("view") and len(args) == 1:
                self.getters.setdefault(args[0]["desc"], []).append(name)
            elif name.endswith("___getitem__") and len(args) == 2 and args[1].get("kind") == "num":
                self.getters.setdefault(args[0]["desc"], []).append(name)
            elif name.endswith("_set") and len(args) == 2 and args[1].get("kind") == "num" and \
                    name[:-4] + "_get" in entries:
                self.fields.setdefault(args[0]["desc"], []).append((name[:-4] + "_get", name, args[1].get("num")))
        self.cache = {}

    def of(self, table, desc):
        """What `table` holds for every descriptor whose conversion takes
        objects of desc."""
        key = (id(table), desc)
        if key not in self.cache:
            self.cache[key] = [x for d, xs in sorted(table.items()) if desc in self.pool.accepts.get(d, [d])
                               for x in xs]
        return self.cache[key]

    def take(self, args, rng):
        m = self.module
        taken, seen = [], set()
        for k, o in enumerate(args):
            at = address(o)
            if not at or at in seen:
                continue
            seen.add(at)
            for g in self.of(self.getters, self.pool.descriptor_of(o)):
                get = (lambda x, g=g: getattr(m, g)(x, 0)) if g.endswith("___getitem__") else getattr(m, g)
                self.note("view\t%s\t%s" % (g, describe(o, self.pool.tags)))
                try:
                    v = get(o)
                except Exception:
                    continue
                fields = self.of(self.fields, self.pool.descriptor_of(v))
                vat = address(v)
                if fields and vat:
                    taken.append((k, o, at, g, get, v, vat, rng.choice(fields)))
        rng.shuffle(taken)
        return taken[:self.PER_CALL]

    def check(self, taken):
        """The views whose write was lost: (argument, getter)."""
        m = self.module
        lost = []
        for k, o, at, g, get, v, vat, (fget, fset, num) in taken:
            try:
                if address(o) != at or address(get(o)) != vat:
                    continue
                old = getattr(m, fget)(get(o))
                new = other_value(old, num)
                getattr(m, fset)(v, new)
                back = getattr(m, fget)(get(o))
                getattr(m, fset)(get(o), old)
            except Exception:
                continue
            if back != new:
                lost.append((k + 1, "%s.%s" % (g, fget)))
        return lost


class Sound:
    """Objects of a class with a virtual table keep it: before a call, the
    first word of each object argument that points into a read-only part of
    the module's libraries (a virtual table: a raw write through a pointer
    into a class object would overwrite it); after the call, an object still
    where it was must still start with it."""

    LIBRARIES = ("_pyzenv", "libzenv", "liblumenfold")

    def __init__(self):
        self.ranges, self.code = [], []
        try:
            self.mem = os.open("/proc/self/mem", os.O_RDONLY)
            with open("/proc/self/maps") as f:
                for line in f:
                    fields = line.split()
                    if len(fields) >= 6 and "w" not in fields[1] and \
                            any(n in os.path.basename(fields[5]) for n in self.LIBRARIES):
                        lo, hi = (int(x, 16) for x in fields[0].split("-"))
                        self.ranges.append((lo, hi))
                        if "x" in fields[1]:
                            self.code.append((lo, hi))
        except OSError:
            pass

    def word(self, at):
        """The first word of the object at `at`, read through the process's
        memory file (an address that maps nothing reads as None instead of
        ending the worker: a proxy left pointing at released storage is for
        the sanitizer to report)."""
        try:
            data = os.pread(self.mem, 8, at)
        except (OSError, OverflowError):
            return None
        return struct.unpack("<Q", data)[0] if len(data) == 8 else None

    def table(self, at):
        """The virtual table the object at `at` starts with: a read-only
        address of the libraries whose first entry is code of theirs."""
        if not self.ranges or not at:
            return None
        v = self.word(at)
        if v is None or not any(lo <= v < hi for lo, hi in self.ranges):
            return None
        f = self.word(v)
        return v if f is not None and any(lo <= f < hi for lo, hi in self.code) else None

    # pointer objects of numbers, text and raw memory: no class object lies there
    PLAIN = re.compile(r"^(const )?((un)?signed |)(void|bool|char|short|int|long|long long|float|double|uchar|schar|"
                       r"ushort|size_t|u?int\d+_t)(\s*(const\s*)?\*)+$")

    @classmethod
    def of_a_class(cls, o):
        s = swig_object(o)
        text = repr(s) if s is not None else ""
        start, end = text.find("type '"), text.rfind("' at ")
        return start >= 0 and end > start and not cls.PLAIN.match(text[start + 6:end].strip())

    def take(self, args):
        taken, seen = [], set()
        for k, o in enumerate(args):
            at = address(o)
            if not at or at in seen or not self.of_a_class(o):
                continue
            seen.add(at)
            v = self.table(at)
            if v is not None:
                taken.append((k, o, at, v))
        return taken

    def check(self, taken):
        """The arguments whose virtual table was overwritten."""
        return [k + 1 for k, o, at, v in taken if address(o) == at and self.word(at) not in (v, None)]


class Squeeze:
    """Calls under memory pressure: in a share of the calls, the worker's
    address space is capped for the call alone at its size plus a margin of
    a few MiB to some tens, and its object arguments are drawn from objects
    with huge results first (`huge_objects`), so that a call whose own work
    fits the margin meets the cap in what it allocates after the work: the
    copy of a by-value result into its new proxy, a view's anchor. The call
    must give its result or MemoryError, and the next call must work. Not
    under the sanitizer (which caps the resident size instead, and whose
    operator new ends the worker when it cannot serve)."""

    SHARE = 0.03
    MARGINS = [4, 8, 16, 24, 32, 40, 48, 64]  # MiB

    def __init__(self, memory_mb):
        import resource
        self.resource = resource
        self.on = "libasan" not in os.environ.get("LD_PRELOAD", "")
        self.limit = (memory_mb << 20) if memory_mb else resource.RLIM_INFINITY
        self.rng = random.Random(0)  # its own draws (the calls' stay as they were); the worker seeds it

    def draw(self):
        """The margin of a squeezed call in MiB, or 0 for a call without."""
        if not self.on or self.rng.random() >= self.SHARE:
            return 0
        return self.rng.choice(self.MARGINS)

    def tighten(self, margin):
        with open("/proc/self/status") as f:
            size = next(int(line.split()[1]) << 10 for line in f if line.startswith("VmSize:"))
        cap = size + (margin << 20)
        if self.limit != self.resource.RLIM_INFINITY:
            cap = min(cap, self.limit)
        self.resource.setrlimit(self.resource.RLIMIT_AS, (cap, self.limit))

    def release(self):
        self.resource.setrlimit(self.resource.RLIMIT_AS, (self.limit, self.limit))


def huge_objects(m):
    """Objects whose entries give huge results, made through the extension
    alone (so in raw workers as well): blobs of a strip a million pixels long,
    the blob hierarchies of a random image, a region of one, a long point
    vector, a large image. Each that cannot be made is left out."""
    rng = np.random.default_rng(7)
    made = []
    steps = [
        lambda: [m.new_BlobExc(m.from_numpy(np.zeros((1, 1 << 20), np.uint8)), 0)],
        lambda: hierarchies(m, ((rng.random((600, 600)) < 0.5) * 255).astype(np.uint8)),
        lambda: [m.new_Region(m.from_numpy(((rng.random((1024, 1024)) < 0.3) * 255).astype(np.uint8)), 1, 255)],
        lambda: [m.new_Point2fVec(1 << 20)],
        lambda: [m.from_numpy(np.zeros((2048, 4096), np.uint8))],
    ]
    for step in steps:
        try:
            made += step()
        except Exception:
            pass
    return made


def hierarchies(m, image):
    e = m.new_ExtractBlobs()
    m.ExtractBlobs_segment_thresh(e, 128)
    h, w = image.shape
    m.ExtractBlobs_execute(e, m.from_numpy(image), m.new_Rect2i(m.new_Point2i(0, 0), m.new_Point2i(w - 1, h - 1)))
    return [e, m.ExtractBlobs_get_blob_hierarchies(e)]


class Hostile:
    """A stand-in for an object argument whose `this`, when read for the
    `fire`-th time, runs `act` (which frees or moves another argument of the
    call), then names the object it stands for."""

    def __init__(self, target, act, fire, label):
        self.target, self.act, self.fire, self.label = target, act, fire, label
        self.reads = 0
        self.hit = None

    @property
    def this(self):
        self.reads += 1
        if self.reads == self.fire:
            self.hit = self.act()
        return swig_object(self.target)


class HostileSeq:
    """A sequence whose length, when read for the `fire`-th time, runs `act`."""

    def __init__(self, items, act, fire, label):
        self.items, self.act, self.fire, self.label = list(items), act, fire, label
        self.reads = 0
        self.hit = None

    def __len__(self):
        self.reads += 1
        if self.reads == self.fire:
            self.hit = self.act()
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Hostility:
    """Hostile arguments: proxies whose `this` is a property and sequences
    whose length, read while the call converts its arguments, delete another
    argument of the call or grow the container it is an element of. An entry
    that converts its arguments once, in order, must refuse a call whose
    earlier argument was freed or moved that way; for the others (their
    dispatchers read `this` in their tests first) a crash or a sanitizer
    report is the finding."""

    SHARE = 0.06

    def __init__(self, module, entries, pool):
        self.module, self.pool = module, pool
        self.deleters = {}   # descriptor -> its delete_ entry
        self.growers = {}    # descriptor -> its reserve entry
        for name, e in entries.items():
            for f in e["forms"]:
                a = f["args"]
                if name.startswith("delete_") and len(a) == 1 and a[0].get("kind") == "ptr":
                    self.deleters.setdefault(a[0]["desc"], name)
                if name.endswith("_reserve") and len(a) == 2 and a[0].get("kind") == "ptr":
                    self.growers.setdefault(a[0]["desc"], name)

    ELEMENTS = 512

    def note_element(self, name, args, result):
        """An element view a container entry returned."""
        elements = self.pool.elements
        if name.endswith(("___getitem__", "_front", "_back", "_at")) and args and address(result) and \
                address(args[0]):
            if len(elements) >= self.ELEMENTS:
                elements.pop(next(iter(elements)))
            elements[id(result)] = (result, args[0])

    def actions(self, victim):
        m = self.module
        d = self.pool.descriptor_of(victim)
        out = []
        if d in self.deleters:
            out.append(("deletes", lambda: getattr(m, self.deleters[d])(victim)))
        held = self.pool.elements.get(id(victim))
        if held and held[0] is victim:
            c = held[1]
            grow = self.growers.get(self.pool.descriptor_of(c))
            if grow:
                out.append(("grows the container of", lambda: getattr(m, grow)(c, 4096)))
        return out

    def arm(self, name, form, args, rng):
        """Puts a hostile stand-in in place of one object or sequence
        argument (not the first), aimed at an argument before it; returns
        (its index, the victim's index) or None."""
        if rng.random() >= self.SHARE or len(args) < 2:
            return None
        slots = [k for k in range(1, min(len(args), len(form["args"]))) if form["args"][k].get("kind") in ("ptr", "seq")]
        if not slots:
            return None
        k = rng.choice(slots)
        victims = [(j, a) for j in range(k) for a in self.actions(args[j]) if address(args[j])]
        if not victims:
            return None
        j, (what, action) = rng.choice(victims)
        victim = args[j]
        once = bool(self.entries_once.get(name))
        fire = 1 if once else rng.choice([1, 2, 3])

        def act():
            before = address(victim)
            try:
                action()
            except Exception:
                pass
            return before != address(victim)

        label = "%s argument %d at read %d" % (what, j + 1, fire)
        if form["args"][k]["kind"] == "seq" and isinstance(args[k], (list, tuple)):
            args[k] = HostileSeq(args[k], act, fire, label)
        else:
            args[k] = Hostile(args[k], act, fire, label)
        return k, j, once


class Records:
    """Archive records fuzzed by field values: an object of each type with a
    record (io/archive_types.tsv) is written, one field value of its record
    is replaced at each offset of a sweep (a 1-, 4- or 8-byte extreme: NaN,
    infinities, huge or negative numbers), and the record is read back into
    a new object. A record refused for a value must leave its target as it
    was; one cut short (a count that outruns the bytes) keeps what was read,
    and is used like an accepted one: the entries that take it are called
    with it, and an object it was handed to (a runtime given its model) is
    used in turn, each use from that object's first state."""

    PER_ROUND = 160     # reads of a record per round, at most
    PER_READ = 6        # offsets changed in one read of a long record
    BUDGET = 1600       # reads of a record over all the rounds of a run, at most
    USES = 6            # entries called with an accepted object
    FOLLOW = 24         # entries called with what it was handed to
    VALUES = {
        1: [b"\xff", b"\x02", b"\x80"],
        4: [struct.pack("<f", v) for v in (math.nan, math.inf, -math.inf, 1e30, -1e30, 3.4e38)] +
           [struct.pack("<i", v) for v in (2**31 - 1, -2**31, -1, 1 << 30)],
        8: [struct.pack("<d", v) for v in (math.nan, math.inf, -math.inf, 1e300, -1e300, 1e30)] +
           [struct.pack("<q", v) for v in (2**63 - 1, -2**63, -1)],
    }

    def __init__(self, worker, module, pyzenv, records):
        self.w, self.m, self.pz = worker, module, pyzenv
        self.types = {}
        for cls, cpp in records:
            d = worker.pool.by_name.get((cpp + "*").replace(" ", ""))
            if d:
                self.types[cls] = d
        self.takers = {}
        for name, e in worker.entries.items():
            if name.startswith(("delete_", "new_")) or name.endswith(("_swigregister", "_swiginit")):
                continue
            for f in e["forms"]:
                for k, a in enumerate(f["args"]):
                    if a.get("kind") == "ptr":
                        self.takers.setdefault(a["desc"], []).append((name, f, k))
        self.cache = {}
        self.constructors = None  # descriptor -> constructor without arguments
        self.sources = {}  # id(seed) -> its record (buffer, bytes)
        self.seeds = {}  # descriptor -> objects the uses prefer
        for obj in self.seed_objects():
            d = worker.pool.descriptor_of(obj)
            if d:
                self.seeds.setdefault(d, []).append(obj)

    def seed_objects(self):
        """Objects in states that the pool's random calls seldom reach, as
        sources of records and arguments of their uses: a template-match
        model trained on a drawn plate, its image and a region over it."""
        pz = self.pz
        try:
            img = np.zeros((96, 96), np.uint8)
            img[24:72, 24:72] = 200
            img[40:56, 40:56] = 60
            image = pz.from_numpy(img)
            model = pz.TemplateMatchModel()
            rect = pz.RotateRect2f(pz.Point2f(48, 48), pz.Size2f(80, 80), pz.Radian(0))
            if not model.train(image, rect, 48.0, 48.0):
                return [image]
            return [model, image, pz.Rect2f(pz.Point2f(0, 0), 95.0, 95.0)]
        except Exception:
            return []

    def argument(self, arg, rng):
        """A use's argument: a seed object where one fits, else a value (a
        live object where the pool has one)."""
        if arg.get("kind") == "ptr":
            fits = [o for d in self.w.pool.accepts.get(arg.get("desc"), [arg.get("desc")])
                    for o in self.seeds.get(d, [])]
            if fits and rng.random() < 0.9:
                return rng.choice(fits)
        for _ in range(4):
            v = self.w.values.value(arg, "normal")
            if arg.get("kind") != "ptr" or address(v):
                return v
        return self.made(arg.get("desc")) or v

    def made(self, desc):
        """A new object of a type whose conversion takes desc, from a
        constructor without arguments, or None."""
        if self.constructors is None:
            self.constructors = {}
            for name, e in sorted(self.w.entries.items()):
                if name.startswith("new_") and any(f["min"] == 0 for f in e["forms"]):
                    try:
                        self.constructors.setdefault(self.w.pool.descriptor_of(getattr(self.m, name)()), name)
                    except Exception:
                        pass
        for d in self.w.pool.accepts.get(desc, [desc]):
            if d in self.constructors:
                try:
                    return getattr(self.m, self.constructors[d])()
                except Exception:
                    pass
        return None

    def takers_of(self, desc):
        if desc not in self.cache:
            pool = self.w.pool
            self.cache[desc] = [t for d, ts in sorted(self.takers.items()) if desc in pool.accepts.get(d, [d])
                                for t in ts]
        return self.cache[desc]

    # bytes in and out of buffers through the archives themselves: a
    # Point2i record is exactly two int32
    def record(self, obj):
        """The record of obj: its buffer and its bytes."""
        m = self.m
        ar = m.new_BinaryOutputArchive()
        m.BinaryOutputArchive_write(ar, obj)
        buf = m.BinaryOutputArchive_pop_buffer(ar)
        n = m.Buffer_byte_size(buf)
        ia, p = m.new_BinaryInputArchive(buf), m.new_Point2i()
        out = bytearray()
        for _ in range(-(-n // 8)):
            if m.BinaryInputArchive_byte_size(ia) < 8:
                tail = m.new_Buffer()
                rest = m.BinaryInputArchive_byte_size(ia)
                m.BinaryInputArchive_read(ia, tail, rest)
                m.Buffer_append(tail, "\0" * (8 - rest), 8 - rest)
                ia = m.new_BinaryInputArchive(tail)
            m.BinaryInputArchive_read(ia, p)
            out += struct.pack("<ii", m.Point2i_x_get(p), m.Point2i_y_get(p))
        return buf, bytes(out[:n])

    def written(self, obj):
        return self.record(obj)[1]

    def spliced(self, buf, n, changes):
        """An input archive over the n bytes of buf with each (offset, bytes)
        of `changes` (in order, apart) in place: the bytes between copied
        buffer to buffer, only the new bytes made of records."""
        m = self.m
        ia, out, at = m.new_BinaryInputArchive(buf), m.new_BinaryOutputArchive(), 0

        def copy(count, keep=True):
            if count > 0:
                chunk = m.new_Buffer()
                m.BinaryInputArchive_read(ia, chunk, count)
                if keep:
                    m.BinaryOutputArchive_write(out, chunk)

        for offset, value in changes:
            copy(offset - at)
            x, y = struct.unpack("<ii", value + b"\0" * (8 - len(value)))
            small = m.new_BinaryOutputArchive()
            m.BinaryOutputArchive_write(small, m.new_Point2i(x, y))
            piece = m.new_Buffer()
            m.BinaryInputArchive_read(m.new_BinaryInputArchive(m.BinaryOutputArchive_pop_buffer(small)), piece,
                                      len(value))
            m.BinaryOutputArchive_write(out, piece)
            copy(len(value), keep=False)
            at = offset + len(value)
        copy(n - at)
        return m.new_BinaryInputArchive(m.BinaryOutputArchive_pop_buffer(out))

    def fresh(self, cls, desc):
        try:
            return getattr(self.pz, cls)(), True
        except Exception:
            return self.w.pool.of(desc), False

    def round(self, label, cls, rng, part, parts):
        """One share of the sweep of cls's record: the offsets `part` modulo
        `parts`."""
        desc = self.types.get(cls)
        if desc is None:
            return
        sources = self.seeds.get(desc) or [self.w.pool.of(desc) if rng.random() < 0.7 else None]
        source = rng.choice(sources)
        if source is None:
            source, _ = self.fresh(cls, desc)
        try:
            base, data = self.sources[id(source)] if id(source) in self.sources else self.record(source)
        except Exception:
            return
        if any(source is x for xs in self.seeds.values() for x in xs):
            self.sources[id(source)] = (base, data)  # (a seed's record stays as it is)
        # every offset over the rounds, one a read, or a sample of a long
        # record, a few offsets a read
        per_round = max(1, min(self.PER_ROUND, self.BUDGET // parts))
        if len(data) <= per_round * parts:
            reads = [[at] for at in range(part, len(data), parts)]
        else:
            sample = rng.sample(range(len(data)), min(len(data), per_round * self.PER_READ))
            reads = [sorted(sample[i::per_round]) for i in range(per_round)]
        blank = None
        for offsets in reads:
            changes, end = [], 0
            for at in offsets:
                width = rng.choice([1, 4, 4, 4, 8, 8])
                if at + width > len(data):
                    width = 1
                at = self.snap(data, at, width)
                if at < end:
                    continue
                value = rng.choice(self.VALUES[width])
                changes.append((at, value))
                end = at + width
            shown = ", ".join("byte %d = %s" % (at, value.hex()) for at, value in changes)
            target, new = self.fresh(cls, desc)
            if target is None:
                return
            self.w.note("field\t%s\tarchive:%s\t%s of %d" % (label, cls, shown, len(data)))
            if new and blank is None:
                blank = self.written(target)
            try:
                self.m.BinaryInputArchive_read(self.spliced(base, len(data), changes), target)
            except Exception as e:
                if not (isinstance(e, RuntimeError) and str(e).startswith("Failed to read ")):
                    try:
                        if new and self.written(target) != blank:
                            self.w.note("changed\tarchive:%s\t%s\t%s" % (cls, label, shown))
                    except Exception:
                        pass
                    continue
            self.use(target, desc, rng)

    @staticmethod
    def snap(data, at, width):
        """The start of the number of `width` bytes that `at` falls in, when
        the bytes about it read as a plausible float (finite, 1e-3 to 1e7 in
        magnitude): fields of a record are not aligned, so an offset drawn at
        random seldom starts one."""
        if width == 1:
            return at
        fmt = "<f" if width == 4 else "<d"
        for p in range(at, max(-1, at - width), -1):
            if p + width <= len(data):
                v = struct.unpack_from(fmt, data, p)[0]
                if math.isfinite(v) and 1e-3 <= abs(v) <= 1e7:
                    return p
        return at

    def use(self, obj, desc, rng):
        takers = list(self.takers_of(desc))
        rng.shuffle(takers)
        takers.sort(key=lambda t: t[2] == 0)  # handed over first
        for name, form, k in takers[:self.USES]:
            args = [obj if i == k else self.argument(a, rng) for i, a in enumerate(form["args"])]
            if k > 0 and form["args"][0].get("kind") == "ptr":
                # handed to a new object, in its first state
                args[0] = self.made(form["args"][0].get("desc")) or args[0]
            if self.w.use(name, args) and k > 0 and address(args[0]):
                # each use of what it was handed to starts from that object's
                # first state (a new one, handed the object again), so that
                # one use's settings do not hide the next
                hdesc = form["args"][0].get("desc")
                follow = list(self.takers_of(self.w.pool.descriptor_of(args[0])))
                rng.shuffle(follow)
                for fname, fform, fk in follow[:self.FOLLOW]:
                    holder = self.made(hdesc)
                    if holder is None:
                        holder = args[0]
                    elif not self.w.use(name, [holder] + args[1:]):
                        continue
                    self.w.use(fname, [holder if i == fk else self.argument(a, rng)
                                       for i, a in enumerate(fform["args"])])


# ---- the worker ----------------------------------------------------------------


class Worker:
    def __init__(self, plan):
        self.plan = plan
        with open(plan["table"]) as f:
            table = json.load(f)
        self.entries = table["entries"]
        self.pool_rng = random.Random("%s:%s:pool:%s" % (plan["seed"], plan["unit"], plan["start"]))
        self.pool = Pool(table["types"], self.pool_rng)
        self.values = Values(self.pool, self.pool_rng)
        self.log = os.open(plan["log"], os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        self.calls = self.raised = self.returned = self.foreign = 0
        self.hostility = self.views = self.records = None
        self.form = None
        self.squeeze = Squeeze(plan.get("memory_mb", 0))
        self.margin = 0  # MiB of the call's squeeze (0: none)

    def note(self, text):
        os.write(self.log, (text + "\n").encode("utf-8", "backslashreplace"))

    def draw(self, name, rng):
        """The arguments of one call of `name`: mostly a form's count of
        arguments drawn by its descriptions, sometimes one more or one
        fewer, sometimes anything."""
        self.values.rng = rng
        self.pool.rng = rng
        forms = self.entries[name]["forms"]
        r = rng.random()
        self.form = None
        if not forms or r < 0.04:
            return [self.values.wrong() for _ in range(rng.randint(0, 5))]
        form = self.form = rng.choice(forms)
        self.pool.offer_kept = True
        try:
            args = [self.values.value(a) for a in form["args"]]
        finally:
            self.pool.offer_kept = False
        n = rng.randint(form["min"], form["max"])
        args = args[:n]
        if r < 0.1:
            if rng.random() < 0.5 or not args:
                args.append(self.values.wrong())
            else:
                args.pop()
        return args

    def over_cap(self):
        """Whether this process's resident size is above the plan's cap
        (sanitized workers; the sanitizer makes allocations fail there)."""
        cap = self.plan.get("rss_mb")
        if not cap:
            return False
        fd = os.open("/proc/self/statm", os.O_RDONLY)
        try:
            pages = int(os.read(fd, 256).split()[1])
        finally:
            os.close(fd)
        return pages * os.sysconf("SC_PAGE_SIZE") > cap << 20

    def call(self, label, module, name, args):
        shown = ", ".join(describe(v, self.pool.tags) for v in args)
        if self.margin:
            self.note("squeeze\t%s\t%d MiB" % (label, self.margin))
        self.note("%s\t%s\t%s" % (label, name, shown))
        self.calls += 1
        failed = False
        self.result = None
        try:
            if self.margin:
                self.squeeze.tighten(self.margin)
            try:
                result = self.result = getattr(module, name)(*args)
            finally:
                if self.margin:
                    self.squeeze.release()
        except Exception:
            self.raised += 1
            failed = True
        if self.over_cap():
            # the call took the memory: end here, before the worker's own
            # steps meet allocations that fail
            raise MemoryError
        if failed:
            return False
        self.returned += 1
        # (the results of squeezed calls, huge as their arguments, stay out
        # of the pool)
        if result is not None and not isinstance(result, (int, float, str, bytes)) and not self.margin:
            self.check_type(name, result)
            made = self.pool.next_id
            self.pool.add(result)
            if self.pool.next_id != made:
                self.note("made\t%s" % describe(result, self.pool.tags))
            if self.hostility:
                self.hostility.note_element(name, args, result)
        return True

    def use(self, name, args):
        """A call made to use an object read from an archive: logged, its
        result not kept. True when it returned."""
        self.note("use\t%s\t%s" % (name, ", ".join(describe(v, self.pool.tags) for v in args)))
        try:
            getattr(self.module, name)(*args)
            ok = True
        except Exception:
            ok = False
        if self.over_cap():
            raise MemoryError
        return ok

    def checked_call(self, label, module, name, rng):
        """One call of the share with the oracles around it: views of its
        object arguments, sometimes a hostile argument."""
        self.margin = self.squeeze.draw()
        self.pool.prefer_huge = bool(self.margin)
        try:
            args = self.draw(name, rng)
        finally:
            self.pool.prefer_huge = False
        taken = self.views.take(args, rng)
        tables = self.sound.take(args)
        armed = self.hostility.arm(name, self.form, args, rng) if self.form else None
        returned = self.call(label, module, name, args)
        for k in self.sound.check(tables):
            self.note("overwritten\t%s\t%s\targument %d's virtual table" % (name, label, k))
        if returned and name == "new_Mat" and self.form:
            for k, (a, o) in enumerate(zip(self.form["args"], args)):
                if a.get("desc") == "_p_void":
                    self.header_over(label, module, o, self.result, k + 1)
        for k, view in self.views.check(taken):
            self.note("lost\t%s\t%s\targument %d's %s" % (name, label, k, view))
        if armed:
            k, j, once = armed
            # (an operator refuses its arguments with NotImplemented)
            if once and returned and self.result is not NotImplemented and args[k].hit:
                self.note("freed\t%s\t%s\targument %d %s" % (name, label, k + 1, args[k].label))

    def header_over(self, label, module, o, header, argnum):
        """A header whose elements lie over an object of a class: a write
        through it would break that object."""
        if (header is not None and address(o) and Sound.of_a_class(o) and
                address(module.Mat_datastart_get(header)) == address(o)):
            self.note("overwritten\tnew_Mat\t%s\targument %d: a header over an object of a class" % (label, argnum))

    def headers_over_every_type(self, module):
        """Offers one object of every type in the pool, those without a
        proxy class first among them, to a header constructor."""
        for k, d in enumerate(sorted(self.pool.bare) + sorted(set(self.pool.items) - self.pool.bare)):
            o = self.pool.items[d][0]
            label = "header:%d" % k
            self.note("%s\tnew_Mat\t1, 8, 0, %s" % (label, describe(o, self.pool.tags)))
            try:
                header = module.new_Mat(1, 8, 0, o)
            except Exception:
                continue
            self.header_over(label, module, o, header, 4)

    def check_type(self, name, result):
        """Every pointer object the module makes is of its one proxy-object
        type (a second copy of the type would make objects that its own
        type tests refuse)."""
        for o in (result if isinstance(result, (tuple, list)) else (result,))[:4]:
            s = swig_object(o)
            if s is not None and type(s) is not self.object_type:
                self.note("foreign\t%s\t%s" % (name, type(s).__module__))
                self.foreign += 1

    def fill_pool(self, module, names):
        """Objects of every class and the views and pointer objects the
        module hands out: each constructor with in-range arguments of each
        of its forms, then every other entry once with in-range arguments
        (destructors last, so that the pool also holds freed objects)."""
        rng = random.Random("%s:%s:fill" % (self.plan["seed"], self.plan["unit"]))
        skip = set(self.plan.get("skip_fill", []))
        k = 0
        made = [n for n in names if n.startswith("new_")]
        rest = [n for n in names if not n.startswith(("new_", "delete_"))]
        freed = [n for n in names if n.startswith("delete_")]
        rng.shuffle(rest)
        for name in made + rest + freed:
            forms = self.entries[name]["forms"] if name in made else self.entries[name]["forms"][:1]
            for form in forms:
                self.values.rng = self.pool.rng = rng
                if name in freed and rng.random() < 0.8:
                    continue
                args = [self.values.value(a, "normal") for a in form["args"]]
                label = "fill:%d" % k
                k += 1
                if label in skip:
                    continue
                began = time.monotonic()
                tables = self.sound.take(args)
                self.call(label, module, name, args)
                for n in self.sound.check(tables):
                    self.note("overwritten\t%s\t%s\targument %d's virtual table" % (name, label, n))
                took = time.monotonic() - began
                if took > self.plan.get("slow", math.inf):
                    self.note("slow\t%s\t%.0f" % (label, took))

    def run(self):
        plan = self.plan
        sys.path.insert(0, plan["build_python"])
        import _pyzenv as module
        # A raw worker runs its entries with the extension alone: no proxy
        # class is registered, so nothing the module decides may depend on
        # them.
        pyzenv = None
        if not plan.get("raw"):
            import pyzenv  # (registers the proxy classes)
        self.module = module
        self.object_type = type(module.new_Point2f() if hasattr(module, "new_Point2f") else module.new_Mat())
        self.hostility = Hostility(module, self.entries, self.pool)
        self.hostility.entries_once = {n: e.get("once") for n, e in self.entries.items()}
        self.views = Views(module, self.entries, self.pool, self.note)
        self.sound = Sound()
        self.pool.classy = lambda o: self.sound.table(address(o) or 0) is not None
        self.records = Records(self, module, pyzenv, plan.get("records", []))
        names = sorted(self.entries)
        self.fill_pool(module, names)
        self.pool.kept_rng = random.Random("%s:%s:kept:%s" % (plan["seed"], plan["unit"], plan["start"]))
        for shape in many_edged(module):
            self.pool.keep(shape)
            self.note("kept\t%s" % describe(shape, self.pool.tags))
        if self.squeeze.on:
            # (apart from the pool: only squeezed calls take them)
            self.squeeze.rng = random.Random("%s:%s:squeeze:%s" % (plan["seed"], plan["unit"], plan["start"]))
            self.pool.huge_rng = random.Random("%s:%s:huge:%s" % (plan["seed"], plan["unit"], plan["start"]))
            for o in huge_objects(module):
                d = self.pool.descriptor_of(o)
                if d:
                    self.pool.huge.setdefault(d, []).append(o)
                    self.pool.tags[id(o)] = "huge:%s#%d" % (d[3:40], self.pool.next_id)
                    self.pool.next_id += 1
        if "new_Mat" in plan["names"]:
            self.headers_over_every_type(module)
        order = [n for n in plan["names"] for _ in range(plan["calls"])]
        random.Random("%s:%s:plan" % (plan["seed"], plan["unit"])).shuffle(order)
        until = plan.get("until")
        stop = len(order) if until is None else min(until, len(order))
        rounds = {}
        for n in order[:plan["start"]]:
            rounds[n] = rounds.get(n, 0) + 1
        for i in range(plan["start"], stop):
            rng = random.Random("%s:%s:%d" % (plan["seed"], plan["unit"], i))
            name = order[i]
            part = rounds[name] = rounds.get(name, 0) + 1
            if name.startswith("archive:"):
                self.note("call:%d\t%s\tround %d of %d" % (i, name, part, plan["calls"]))
                self.calls += 1
                self.records.round("call:%d" % i, name[len("archive:"):], rng, part - 1, plan["calls"])
                continue
            self.checked_call("call:%d" % i, module, name, rng)
            self.margin = 0
        self.note("done\t%d\t%d\t%d\t%d" % (self.calls, self.returned, self.raised, self.foreign))


def main(argv):
    with open(argv[1]) as f:
        plan = json.load(f)
    limit = plan.get("memory_mb")
    if limit:
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (limit << 20, limit << 20))
    os.chdir(plan["workdir"])
    try:
        Worker(plan).run()
    except MemoryError:
        # The worker's own steps ran out of memory: a call before took it
        # (its result holds it, or the sanitizer's resident-size limit was
        # passed). The share goes on behind the last call in a new worker.
        os.write(2, b"fuzz worker: out of memory\n")
        os._exit(plan.get("out_of_memory", 1))


if __name__ == "__main__":
    main(sys.argv)
