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
        self.tags[id(o)] = "%s#%d" % (d[3:40], self.next_id)
        self.next_id += 1
        if len(bucket) < self.PER_TYPE:
            bucket.append(o)
        else:
            k = self.rng.randrange(len(bucket))
            self.tags.pop(id(bucket[k]), None)
            bucket[k] = o

    def of(self, desc):
        """An object that the conversion of `desc` takes, or None."""
        cands = [d for d in self.accepts.get(desc, [desc]) if self.items.get(d)]
        if not cands:
            return None
        return self.rng.choice(self.items[self.rng.choice(cands)])

    def any(self):
        if not self.items:
            return None
        return self.rng.choice(self.items[self.rng.choice(sorted(self.items))])


def describe(v, tags):
    if id(v) in tags:
        return "<%s>" % tags[id(v)]
    if isinstance(v, np.ndarray):
        return "ndarray%s%s" % (v.shape, v.dtype)
    if isinstance(v, (LenRaises, LenChanges, LenShrinks, ItemRaises, HugeLen)):
        return type(v).__name__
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
                got = self.pool.of(arg.get("desc"))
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
        if not forms or r < 0.04:
            return [self.values.wrong() for _ in range(rng.randint(0, 5))]
        form = rng.choice(forms)
        args = [self.values.value(a) for a in form["args"]]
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
        self.note("%s\t%s\t%s" % (label, name, shown))
        self.calls += 1
        failed = False
        try:
            result = getattr(module, name)(*args)
        except Exception:
            self.raised += 1
            failed = True
        if self.over_cap():
            # the call took the memory: end here, before the worker's own
            # steps meet allocations that fail
            raise MemoryError
        if failed:
            return
        self.returned += 1
        if result is not None and not isinstance(result, (int, float, str, bytes)):
            self.check_type(name, result)
            made = self.pool.next_id
            self.pool.add(result)
            if self.pool.next_id != made:
                self.note("made\t%s" % describe(result, self.pool.tags))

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
                self.call(label, module, name, args)
                took = time.monotonic() - began
                if took > self.plan.get("slow", math.inf):
                    self.note("slow\t%s\t%.0f" % (label, took))

    def run(self):
        plan = self.plan
        sys.path.insert(0, plan["build_python"])
        import _pyzenv as module
        import pyzenv  # noqa: F401  (registers the proxy classes)
        self.object_type = type(module.new_Point2f() if hasattr(module, "new_Point2f") else module.new_Mat())
        names = sorted(self.entries)
        self.fill_pool(module, names)
        order = [n for n in plan["names"] for _ in range(plan["calls"])]
        random.Random("%s:%s:plan" % (plan["seed"], plan["unit"])).shuffle(order)
        until = plan.get("until")
        stop = len(order) if until is None else min(until, len(order))
        for i in range(plan["start"], stop):
            rng = random.Random("%s:%s:%d" % (plan["seed"], plan["unit"], i))
            name = order[i]
            self.call("call:%d" % i, module, name, self.draw(name, rng))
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
