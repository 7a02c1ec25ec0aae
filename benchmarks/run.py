#!/usr/bin/env python3
"""The benchmark runner of _pyzenv.

usage: run.py [--smoke] [--area AREA ...] [--json PATH] [--readme [PATH]] [--doc PATH]
              [--repeat N] [--warmup N] [--list]

Imports every case table `benchmarks/cases/<area>.py` (see benchmarks/case.py),
checks every row's outputs before it times anything (ours against the peer:
integers exactly, floats within the row's tolerance; ours on one thread
against ours on all threads where the row asks), then times ours, the peer
and the floor in interleaved repeats after a warm-up and prints the minimum
and median per call, the ratio ours / peer (of the minima) and whether the
row's goal holds. It writes the results as JSON (with the CPU and the
versions) and, with --readme, every table into docs/benchmarks.md and one
summary line per area into README.md.

A row with `one_thread` is timed on one thread of ours (its ratios and goals)
and on all threads (reported beside, held to the row's `all_goal` as a ratio
to one thread where it has one); its peer runs with the thread pools
that threadpoolctl controls held to one thread. NumPy's OpenBLAS reads
OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE when it loads: the runner drops them
before anything imports NumPy, so the peer runs as tuned for this CPU (our
library reads neither).

The 1-minute load average of the machine before and after each area's
timings goes into the JSON and beside the area's table: a figure taken on a
busy machine says so.

--smoke runs the equality gate alone (rows with `smoke=False` left out); it
is part of CI. A row with `timed=False` is checked and never timed; a row
with `repeat` is timed in that many repeats at most (its JSON record says
how many). A row whose peer is not installed is skipped with a printed
line; so is a table that cannot import a peer. The exit status is 1 when an
output differs or a table fails for another reason, else 0; a missed goal is
reported, not failed.
"""
import argparse
import contextlib
import dataclasses
import datetime
import importlib.util
import json
import math
import os
import platform
import re
import statistics
import subprocess
import sys
import time
import traceback

for _var in ("OPENBLAS_CORETYPE", "OPENBLAS_L2_SIZE"):
    os.environ.pop(_var, None)

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
for p in (HERE, ROOT, os.path.join(ROOT, "build", "python")):
    if p not in sys.path:
        sys.path.insert(0, p)

# Modules a row may need that the project does not: their absence skips the
# row or the table instead of failing it.
PEERS = ("scipy", "skimage", "shapely", "sklearn", "threadpoolctl", "zxingcpp", "tifffile", "imagecodecs")
# Distribution names of peers whose module has no __version__.
DISTRIBUTIONS = {"zxingcpp": "zxing-cpp"}
README_BEGIN = "<!-- benchmarks: begin (written by benchmarks/run.py --readme) -->"
README_END = "<!-- benchmarks: end -->"


class Skip(Exception):
    pass


def missing_peer(exc):
    """The peer module an ImportError names, when it is one of the peers."""
    name = getattr(exc, "name", None) or ""
    top = name.split(".")[0]
    return top if isinstance(exc, ImportError) and top in PEERS else None


# ---- comparing outputs -----------------------------------------------------

def differ(a, b, tol, where="result"):
    """None when `a` and `b` are equal (integers exactly, floats within `tol`
    relative and absolute), else a message saying where they differ."""
    import numpy as np
    if isinstance(a, dict) and isinstance(b, dict):
        if set(a) != set(b):
            return "%s: keys %s != %s" % (where, sorted(a), sorted(b))
        for k in a:
            msg = differ(a[k], b[k], tol, "%s[%r]" % (where, k))
            if msg:
                return msg
        return None
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)) and not _numeric_flat(a) | _numeric_flat(b):
        if len(a) != len(b):
            return "%s: length %d != %d" % (where, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            msg = differ(x, y, tol, "%s[%d]" % (where, i))
            if msg:
                return msg
        return None
    if isinstance(a, (str, bytes)) or isinstance(b, (str, bytes)) or a is None or b is None:
        return None if a == b else "%s: %r != %r" % (where, a, b)
    try:
        x, y = np.asarray(a), np.asarray(b)
    except Exception:
        return None if a == b else "%s: %r != %r" % (where, a, b)
    if x.dtype == object or y.dtype == object:
        return None if a == b else "%s: %r != %r" % (where, a, b)
    if x.shape != y.shape:
        return "%s: shape %s != %s" % (where, x.shape, y.shape)
    exact = tol == 0 or (x.dtype.kind in "biu" and y.dtype.kind in "biu")
    if exact:
        if x.dtype.kind in "fc" or y.dtype.kind in "fc":
            same = np.array_equal(x, y, equal_nan=True)
        else:
            same = np.array_equal(x, y)
        bad = None if same else np.argwhere(~((x == y) | (_isnan(x) & _isnan(y))))
    else:
        close = np.isclose(x, y, rtol=tol, atol=tol, equal_nan=True)
        bad = None if close.all() else np.argwhere(~close)
    if bad is None:
        return None
    at = tuple(int(i) for i in bad[0]) if bad.ndim == 2 and len(bad) else ()
    return "%s: %d element(s) differ, first at %s: %r != %r" % (
        where, len(bad), at, x[at].item() if x.ndim else x.item(), y[at].item() if y.ndim else y.item())


def _numeric_flat(seq):
    return bool(seq) and all(isinstance(v, (int, float, bool, complex)) for v in seq)


def _isnan(x):
    import numpy as np
    return np.isnan(x) if x.dtype.kind in "fc" else np.zeros(x.shape, bool)


# ---- threads of the module -------------------------------------------------

def thread_control():
    """(set, get) of the module's thread count, or None while it has none."""
    try:
        import _pyzenv
    except ImportError:
        return None
    s, g = getattr(_pyzenv, "set_thread_num", None), getattr(_pyzenv, "get_thread_num", None)
    return (s, g) if s and g else None


# ---- the gate --------------------------------------------------------------

def snapshot(v):
    """v with its arrays copied (lists, tuples and dicts of them alike)."""
    import numpy as np
    if isinstance(v, np.ndarray):
        return v.copy()
    if isinstance(v, (list, tuple)):
        return type(v)(snapshot(x) for x in v)
    if isinstance(v, dict):
        return {k: snapshot(x) for k, x in v.items()}
    return v


def check_row(case):
    """Runs the equality gate of one row: None when it passes, else a
    message; raises Skip when the peer is missing."""
    out = case.ours()
    if case.peer is not None and (case.tol is not None or case.compare is not None):
        try:
            ref = case.peer()
        except ImportError as e:
            peer = missing_peer(e)
            if peer:
                raise Skip("peer %s is not installed" % peer)
            raise
        msg = case.compare(out, ref) if case.compare else differ(out, ref, case.tol)
        if msg:
            return "ours != %s: %s" % (case.peer_name or "peer", msg)
    if case.threads:
        ctl = thread_control()
        if ctl is None:
            print("    (thread check of %s/%s: the module has no set_thread_num yet)" % (case.area, case.name))
        else:
            set_n, get_n = ctl
            n = get_n()
            set_n(1)
            try:
                # A copy: a row may return the same destination every call.
                one = snapshot(case.ours())
            finally:
                set_n(n)
            msg = differ(one, case.ours(), 0)
            if msg:
                return "ours on 1 thread != ours on %d: %s" % (n, msg)
    return None


# ---- timing ----------------------------------------------------------------

BATCH_SECONDS = 0.005


def calibrate(fn):
    """Calls per timed batch, so that a batch takes about BATCH_SECONDS."""
    n = 1
    while True:
        t = time.perf_counter()
        for _ in range(n):
            fn()
        dt = time.perf_counter() - t
        if dt >= BATCH_SECONDS or n >= 1 << 24:
            return n
        n = n * 10 if dt < BATCH_SECONDS / 20 else max(n + 1, int(n * BATCH_SECONDS / max(dt, 1e-9)))


def time_batch(fn, n, within=None):
    with within() if within else contextlib.nullcontext():
        t = time.perf_counter_ns()
        for _ in range(n):
            fn()
        return (time.perf_counter_ns() - t) / n


@contextlib.contextmanager
def ours_on_one_thread():
    ctl = thread_control()
    if ctl is None:
        yield
        return
    set_n, get_n = ctl
    n = get_n()
    set_n(1)
    try:
        yield
    finally:
        set_n(n)


@contextlib.contextmanager
def peer_on_one_thread():
    try:
        from threadpoolctl import threadpool_limits
    except ImportError:
        yield
        return
    with threadpool_limits(limits=1):
        yield


def time_row(case, repeat, warmup):
    """{'ours': [ns per call]*repeat, 'peer': ..., 'floor': ...} (and
    'ours_all' for a one-thread row), the callables timed in interleaved
    repeats."""
    if case.repeat:
        repeat, warmup = min(repeat, case.repeat), 0
    one = case.one_thread and thread_control() is not None
    fns = {"ours": (case.ours, ours_on_one_thread if one else None)}
    if one:
        fns["ours_all"] = (case.ours, None)
    if case.peer is not None:
        fns["peer"] = (case.peer, peer_on_one_thread if case.one_thread else None)
    if case.floor is not None:
        fns["floor"] = (case.floor, None)
    counts = {}
    for k, (f, within) in fns.items():
        with within() if within else contextlib.nullcontext():
            counts[k] = calibrate(f)
    for _ in range(warmup):
        for k, (f, within) in fns.items():
            time_batch(f, counts[k], within)
    times = {k: [] for k in fns}
    for _ in range(repeat):
        for k, (f, within) in fns.items():
            times[k].append(time_batch(f, counts[k], within))
    return times


def time_parts(case, repeat, warmup):
    """time_row over the row's items one by one: ({'ours': [ns]*repeat, ...}
    of the sums over the items, [ours / peer of each item] of their
    minimums)."""
    total, ratios = None, []
    for ours, peer in case.parts:
        times = time_row(dataclasses.replace(case, ours=ours, peer=peer, floor=None, parts=None), repeat, warmup)
        ratios.append(min(times["ours"]) / min(times["peer"]))
        if total is None:
            total = {k: list(v) for k, v in times.items()}
        else:
            for k, v in times.items():
                total[k] = [a + b for a, b in zip(total[k], v)]
    return total, ratios


def fmt_ns(ns):
    if ns is None:
        return "-"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


# ---- tables ----------------------------------------------------------------

def load_tables(cases_dir, areas):
    """[(area, rows or None, error or None, skipped reason or None)]."""
    out = []
    names = sorted(f[:-3] for f in os.listdir(cases_dir)
                   if f.endswith(".py") and not f.startswith("_")) if os.path.isdir(cases_dir) else []
    for area in names:
        if areas and area not in areas:
            continue
        path = os.path.join(cases_dir, area + ".py")
        try:
            found = importlib.util.spec_from_file_location("benchmark_cases_" + area, path)
            mod = importlib.util.module_from_spec(found)
            found.loader.exec_module(mod)
            rows = list(mod.cases())
        except ImportError as e:
            peer = missing_peer(e)
            if peer:
                out.append((area, None, None, "peer %s is not installed" % peer))
                continue
            out.append((area, None, traceback.format_exc(), None))
            continue
        except Exception:
            out.append((area, None, traceback.format_exc(), None))
            continue
        out.append((area, rows, None, None))
    for a in areas or ():
        if a not in names:
            out.append((a, None, "no case table benchmarks/cases/%s.py" % a, None))
    return out


def versions():
    v = {"python": platform.python_version()}
    for name in ("numpy",) + PEERS:
        try:
            module = __import__(name)
            v[name] = getattr(module, "__version__", None)
            if v[name] is None and name in DISTRIBUTIONS:
                import importlib.metadata
                v[name] = importlib.metadata.version(DISTRIBUTIONS[name])
        except Exception:
            v[name] = None
    # The symbology library the vision library links (code reading).
    v["libzxing"] = None
    try:
        with open("/usr/include/ZXing/ZXVersion.h") as f:
            parts = dict(line.split()[1:3] for line in f if line.startswith("#define ZXING_VERSION_"))
        v["libzxing"] = ".".join(parts.get("ZXING_VERSION_" + k, "?") for k in ("MAJOR", "MINOR", "PATCH"))
    except (OSError, ValueError):
        pass
    try:
        v["pyzenv"] = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                                     capture_output=True, text=True).stdout.strip() or None
    except OSError:
        v["pyzenv"] = None
    return v


def cpu():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    info = {"model": model, "logical_cpus": os.cpu_count()}
    ctl = thread_control()
    if ctl:
        info["module_threads"] = ctl[1]()
    return info


def area_blocks(section):
    """{area: its lines} of a benchmark section written before."""
    blocks, area = {}, None
    for line in section.splitlines():
        if line.startswith("**") and line.endswith("**"):
            area = line.strip("*")
            blocks[area] = [line]
        elif line in (README_END,):
            area = None
        elif area is not None:
            blocks[area].append(line)
    for lines in blocks.values():
        while lines and not lines[-1].strip():
            lines.pop()
    return blocks


def measured_line(meta, area=None):
    """Where and when an area's table was measured, and the machine's load
    around it."""
    line = "Measured on %s (%d logical CPUs), Python %s, NumPy %s; %s" % (
        meta["cpu"]["model"], meta["cpu"]["logical_cpus"], meta["versions"]["python"],
        meta["versions"]["numpy"], meta["date"][:10])
    load = meta.get("load", {}).get(area)
    if load:
        line += "; %s" % load_text(load)
    return line + "."


def load_text(load):
    return "load %.2f before, %.2f after" % (load["before"], load["after"])


def load_average():
    try:
        return os.getloadavg()[0]
    except OSError:
        return None


def area_tables(results, meta):
    """{area: the lines of its table} of the results."""
    blocks = {}
    for r in results:
        if r["status"] not in ("ok", "miss"):
            continue
        if r["area"] not in blocks:
            blocks[r["area"]] = ["**%s**" % r["area"], "", measured_line(meta, r["area"]), "",
                                 "| row | size | ours | peer | ratio | goal |", "|---|---|---|---|---|---|"]
        block = blocks[r["area"]]
        goal = "-" if r["goal"] is None else "%s %s" % (r["goal"], "met" if r["goal_met"] else "missed")
        if r["floor_goal"] is not None:
            goal += "; floor %s %s" % (r["floor_goal"], "met" if r["floor_goal_met"] else "missed")
        if r.get("all_goal") is not None and r.get("all_goal_met") is not None:
            goal += "; all/1 thread %.3g, %s %s" % (r["all_ratio"], r["all_goal"],
                                                    "met" if r["all_goal_met"] else "missed")
        if r.get("set_ratio") is not None:
            goal += "; ratio the median over the %d images (whole set %.3g)" % (r["parts"], r["set_ratio"])
        ours = fmt_ns(r["ours_min"])
        if r.get("ours_all_min") is not None:
            ours += " (1 thread; all: %s)" % fmt_ns(r["ours_all_min"])
        if r["floor_min"] is not None:
            ours += " (floor %s)" % fmt_ns(r["floor_min"])
        block.append("| %s | %s | %s | %s %s | %s | %s |" % (
            r["name"], r["size"], ours, fmt_ns(r["peer_min"]),
            "(%s)" % r["peer_name"] if r["peer_name"] else "",
            "-" if r["ratio"] is None else "%.3g" % r["ratio"], goal))
    return blocks


def table_rows(block):
    """The cells of a table's rows: [row, size, ours, peer, ratio, goal]."""
    rows = []
    for line in block:
        if line.startswith("| ") and not line.startswith("| row |"):
            cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
            if len(cells) >= 6:
                rows.append(cells[:5] + [" | ".join(cells[5:])])
    return rows


def peer_of(cell):
    """The peer of a table's peer cell ("68.2 us (numpy)"), by its package
    ("skimage.filters.median": skimage); a Python expression as the peer
    ("complex(1.0, 2.0)", "try: 1 // 0") is Python."""
    if "(" not in cell:
        return None
    name = cell[cell.index("(") + 1:cell.rindex(")")].strip()
    known = re.search(r"\b(numpy|scipy|ndimage|skimage|scikit-image|sklearn|shapely|SWIG)\b", name)
    if known:
        return {"scikit-image": "skimage", "SWIG": "stock SWIG"}.get(known.group(1), known.group(1))
    word = re.match(r"[A-Za-z][\w\-]*", name)
    if not word:
        return None
    if name[word.end():].startswith(("(", ":")) or word.group(0) == "Python":
        return "Python"
    return word.group(0)


def area_summary(area, block):
    """One line of an area: its rows, the goals met, the median ratio and the
    peers (by module), read from the area's table."""
    rows = table_rows(block)
    ratios = []
    for r in rows:
        try:
            ratios.append(float(r[4]))
        except ValueError:
            pass
    goals = [r[5] for r in rows if "met" in r[5] or "missed" in r[5]]
    met = sum("missed" not in g for g in goals)
    peers = {}
    for r in rows:
        key = peer_of(r[3])
        if key:
            peers[key] = peers.get(key, 0) + 1
    line = "- **%s**: %d row%s" % (area, len(rows), "" if len(rows) == 1 else "s")
    load = [re.search(r"; (load [\d.]+ before, [\d.]+ after)", x) for x in block if x.startswith("Measured on ")]
    line += "; goals met: %d of %d" % (met, len(goals)) if goals else "; no goals"
    by_use = ", ".join(sorted(peers, key=lambda k: (-peers[k], k)))
    if ratios:
        line += "; median ratio %.3g" % statistics.median(ratios)
        line += " against " + by_use if peers else ""
    else:
        line += "; equality gate alone, against " + by_use if peers else "; no peer"
    if load and load[0]:
        line += " (%s)" % load[0].group(1)
    return line


def section_of(text):
    if README_BEGIN in text and README_END in text:
        return text[text.index(README_BEGIN):text.index(README_END)]
    return None


def replace_section(text, section, heading):
    """text with its section replaced, or with the section appended under
    `heading`."""
    if README_BEGIN in text and README_END in text:
        a = text.index(README_BEGIN)
        b = text.index(README_END) + len(README_END)
        return text[:a] + section + text[b:]
    return text.rstrip("\n") + "\n\n" + (heading + "\n\n" if heading else "") + section + "\n"


DOC_HEAD = """# Benchmarks

Every row of the case tables `benchmarks/cases/<area>.py`, as
`scripts/bench.sh --readme` (`benchmarks/run.py --readme`) last wrote them;
the README keeps one line per area. Times are the minimum per call over
interleaved repeats; ratio = ours / peer (below 1: ours is faster). A row
marked one thread times ours on one thread, with all threads beside it, and
holds the peer's thread pools to one thread; a floor row copies the same
bytes with `numpy.copyto` in the same run. An area not run keeps its table.

    bash scripts/bench.sh                   # installs the peers, builds, times every row
    bash scripts/bench.sh --smoke           # the equality gate alone (part of CI)
    bash scripts/bench.sh --area binding    # one table (repeatable)
    bash scripts/bench.sh --readme          # also rewrites this file and the README's lines
"""


def write_readme(results, meta, path, doc=None):
    """Writes every area's table into the benchmark document `doc` (default:
    docs/benchmarks.md beside the README at `path`) and one summary line per
    area into the README: the areas run now, and the areas written before
    that were not run now (taken from the document, or from tables an older
    README still holds, each with the measured line of its section)."""
    doc = doc or os.path.join(os.path.dirname(os.path.abspath(path)), "docs", "benchmarks.md")
    with open(path) as f:
        readme = f.read()
    doc_text = open(doc).read() if os.path.exists(doc) else DOC_HEAD
    old = section_of(doc_text)
    if old is None or not area_blocks(old):
        old = section_of(readme) or ""
    kept = {}
    older = [line.split(" Times are")[0] for line in old.splitlines() if line.startswith("Measured on ")]
    run_now = {r["area"] for r in results}
    for area, block in area_blocks(old).items():
        if area in run_now:
            continue
        if not any(line.startswith("Measured on ") for line in block) and older:
            block = block[:1] + ["", older[0]] + block[1:]
        kept[area] = block
    blocks = dict(kept)
    blocks.update(area_tables(results, meta) if results else {})
    areas = sorted(blocks)
    lines = [README_BEGIN]
    for area in areas:
        lines += [""] + blocks[area]
    lines += ["", README_END]
    os.makedirs(os.path.dirname(doc), exist_ok=True)
    with open(doc, "w") as f:
        f.write(replace_section(doc_text, "\n".join(lines), ""))
    link = os.path.relpath(doc, os.path.dirname(os.path.abspath(path)))
    summary = [README_BEGIN, "",
               "One line per area: its rows, the goals met, the median ratio ours / peer (below 1: ours is "
               "faster) and the peers; every row in [%s](%s)." % (link, link), ""]
    summary += [area_summary(area, blocks[area]) for area in areas]
    summary += ["", README_END]
    with open(path, "w") as f:
        f.write(replace_section(readme, "\n".join(summary), "## Benchmarks"))


# ---- main ------------------------------------------------------------------

def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--smoke", action="store_true", help="run only the equality gate")
    ap.add_argument("--area", action="append", default=[],
                    help="run only this case table (repeatable, or comma-separated)")
    ap.add_argument("--json", default=os.path.join(ROOT, "build", "benchmarks.json"),
                    help="where the results go (default build/benchmarks.json)")
    ap.add_argument("--readme", nargs="?", const=os.path.join(ROOT, "README.md"),
                    help="write every table into docs/benchmarks.md and one line per area into README.md "
                         "(or into the README given)")
    ap.add_argument("--doc", help="the benchmark document (default: docs/benchmarks.md beside the README)")
    ap.add_argument("--repeat", type=int, default=15, help="timed repeats per row (default 15)")
    ap.add_argument("--warmup", type=int, default=2, help="untimed batches per callable first")
    ap.add_argument("--cases", default=os.path.join(HERE, "cases"), help=argparse.SUPPRESS)
    ap.add_argument("--list", action="store_true", help="list the rows and stop")
    args = ap.parse_args(argv)
    areas = [a for given in args.area for a in given.split(",") if a]
    if args.smoke and args.readme:
        ap.error("--readme needs timings: run without --smoke")

    failed = 0
    results = []
    loads = {}
    tables = load_tables(args.cases, areas)
    if not tables:
        print("no case tables in %s" % os.path.relpath(args.cases, ROOT))
    for area, rows, error, skipped in tables:
        if skipped:
            print("%s: skipped, %s" % (area, skipped))
            continue
        if error:
            failed += 1
            print("%s: FAILED to load\n%s" % (area, error))
            continue
        if args.list:
            for c in rows:
                print("%s/%s  %s  vs %s" % (area, c.name, c.size, c.peer_name or "-"))
            continue
        if args.smoke:
            rows = [c for c in rows if c.smoke]
        print("%s: %d row(s)" % (area, len(rows)))
        gated = []
        for c in rows:
            rec = {"area": c.area or area, "name": c.name, "size": c.size, "peer_name": c.peer_name,
                   "tol": c.tol, "goal": c.goal, "floor_goal": c.floor_goal, "note": c.note,
                   "ours_min": None, "ours_median": None, "peer_min": None, "peer_median": None,
                   "floor_min": None, "floor_median": None, "ours_all_min": None, "ours_all_median": None,
                   "ratio": None, "floor_ratio": None, "all_goal": c.all_goal, "all_ratio": None,
                   "all_goal_met": None,
                   "goal_met": None, "floor_goal_met": None, "status": "ok", "message": ""}
            try:
                msg = check_row(c)
            except Skip as e:
                rec["status"], rec["message"] = "skipped", str(e)
                print("  %-40s %-16s skipped: %s" % (c.name, c.size, e))
                results.append(rec)
                continue
            except Exception:
                msg = "raised:\n" + traceback.format_exc()
            if msg:
                failed += 1
                rec["status"], rec["message"] = "differs", msg
                print("  %-40s %-16s DIFFERS %s" % (c.name, c.size, msg))
            elif args.smoke or not c.timed:
                print("  %-40s %-16s equal" % (c.name, c.size))
            else:
                gated.append((c, rec))
            results.append(rec)
        before = load_average() if gated else None
        for c, rec in gated:
            parts = None
            if c.parts:
                times, parts = time_parts(c, args.repeat, args.warmup)
            else:
                times = time_row(c, args.repeat, args.warmup)
            for k, ts in times.items():
                rec[k + "_min"], rec[k + "_median"] = min(ts), statistics.median(ts)
                rec["repeat"] = len(ts)
            if rec["peer_min"]:
                rec["ratio"] = rec["ours_min"] / rec["peer_min"]
            if parts:
                # The median over the items; the whole set's ratio beside.
                rec["set_ratio"], rec["ratio"] = rec["ratio"], statistics.median(parts)
                rec["parts"] = len(parts)
            if rec["floor_min"]:
                rec["floor_ratio"] = rec["ours_min"] / rec["floor_min"]
            goal, floor_goal = c.goal, c.floor_goal
            if c.floor_goal_when is not None and rec["peer_min"] and rec["floor_min"]:
                # A peer close to the floor leaves little to win: then the
                # floor goal holds, else the peer goal.
                if rec["peer_min"] / rec["floor_min"] <= c.floor_goal_when:
                    goal = None
                else:
                    floor_goal = None
            rec["goal"], rec["floor_goal"] = goal, floor_goal
            if goal is not None and rec["ratio"] is not None:
                rec["goal_met"] = rec["ratio"] <= goal
            if floor_goal is not None and rec["floor_ratio"] is not None:
                rec["floor_goal_met"] = rec["floor_ratio"] <= floor_goal
            if c.all_goal is not None and rec["ours_all_min"] is not None and rec["ours_min"]:
                rec["all_ratio"] = rec["ours_all_min"] / rec["ours_min"]
                rec["all_goal_met"] = rec["all_ratio"] <= c.all_goal
            if rec["goal_met"] is False or rec["floor_goal_met"] is False or rec["all_goal_met"] is False:
                rec["status"] = "miss"
            line = "  %-40s %-16s ours %9s (med %9s)" % (c.name, c.size, fmt_ns(rec["ours_min"]),
                                                        fmt_ns(rec["ours_median"]))
            if rec["ours_all_min"] is not None:
                line += " on 1 thread, %9s (med %9s) on all" % (fmt_ns(rec["ours_all_min"]),
                                                                  fmt_ns(rec["ours_all_median"]))
            if rec["peer_min"] is not None:
                line += "  %s %9s (med %9s)  ratio %.3g" % (c.peer_name or "peer", fmt_ns(rec["peer_min"]),
                                                           fmt_ns(rec["peer_median"]), rec["ratio"])
            if goal is not None:
                line += "  goal <= %g %s" % (goal, "met" if rec["goal_met"] else "MISSED")
            if rec["floor_min"] is not None:
                line += "  floor %s ratio %.3g" % (fmt_ns(rec["floor_min"]), rec["floor_ratio"])
                if floor_goal is not None:
                    line += " goal <= %g %s" % (floor_goal, "met" if rec["floor_goal_met"] else "MISSED")
            if rec["all_goal_met"] is not None:
                line += "  all/1 %.3g goal <= %g %s" % (rec["all_ratio"], c.all_goal,
                                                         "met" if rec["all_goal_met"] else "MISSED")
            if rec.get("set_ratio") is not None:
                line += "  (median over %d items; whole set %.3g)" % (rec["parts"], rec["set_ratio"])
            if c.note:
                line += "  [%s]" % c.note
            print(line)
            sys.stdout.flush()
        if before is not None:
            loads[area] = {"before": before, "after": load_average()}
            print("  (%s)" % load_text(loads[area]))

    if args.list:
        return 1 if failed else 0
    meta = {"date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
            "mode": "smoke" if args.smoke else "timed", "cpu": cpu(), "versions": versions(),
            "repeat": args.repeat, "load": loads}
    if args.json:
        os.makedirs(os.path.dirname(os.path.abspath(args.json)), exist_ok=True)
        with open(args.json, "w") as f:
            json.dump({"meta": meta, "rows": results}, f, indent=1, default=_json_default)
    if args.readme:
        write_readme(results, meta, args.readme, args.doc)
    n = len(results)
    counts = {s: sum(r["status"] == s for r in results) for s in ("ok", "miss", "skipped", "differs")}
    print("%d row(s): %d equal%s, %d skipped, %d differ%s" % (
        n, counts["ok"] + counts["miss"], "" if args.smoke else " (%d missed a goal)" % counts["miss"],
        counts["skipped"], counts["differs"], "; %d table(s) failed to load" % (failed - counts["differs"])
        if failed > counts["differs"] else ""))
    return 1 if failed else 0


def _json_default(v):
    if isinstance(v, float) and (math.isnan(v) or math.isinf(v)):
        return None
    return str(v)


if __name__ == "__main__":
    sys.exit(main())
