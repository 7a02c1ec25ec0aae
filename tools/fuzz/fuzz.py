#!/usr/bin/env python3
"""A typed fuzz of every entry of _pyzenv.

usage: fuzz.py [--build DIR] [--seed N] [--calls N] [--share N] [--workers N]
               [--entries REGEX] [--time S] [--hang S] [--out DIR] [--memory MB]
       fuzz.py --smoke
       fuzz.py --replay PLAN.json [--until CALL]

The argument kinds of every entry are read from the generated wrapper of the
build (tools/fuzz/signatures.py); no entry has code of its own here, so the
entries of a new family are fuzzed as soon as they are built. The entries
(all of them, or those whose names match --entries) are dealt out in shares
of --share entries; each share runs in a worker process
(tools/fuzz/worker.py) that first makes objects of every class with the
module's constructors, then calls each entry of its share --calls times in an
order shuffled by the seed, with arguments drawn from the entry's argument
kinds: in range, extreme, or of the wrong kind, and objects from the pool
that every result of the module joins (views, freed objects, objects earlier
calls changed). Each call is written to the share's log before it is made.

Every entry but the archive rounds is also dealt into raw shares, whose
workers import `_pyzenv` alone, without the proxy classes of `pyzenv`
(--no-raw: none): what the module decides must not depend on what Python
has imported.

A worker that dies (a signal, a sanitizer report) is a crash: the last line
of its log names the entry and the call, and the share goes on from the next
call in a new worker. A call that runs longer than --hang seconds is a hang;
its worker is killed and the share goes on likewise. A new worker fills its
pool again, without the fill calls that ended a worker before it or took
more than a tenth of --hang. A worker's memory is capped by --memory (its
address space; its resident size under AddressSanitizer, whose shadow
memory alone takes terabytes of address space): a worker that the
sanitizer ends at its cap, or whose own steps run out of memory after a
call, is an allocator limit, not a crash. In a normal build a share of the
calls runs squeezed (worker.py, Squeeze): the address space capped a few
MiB above the worker's size for that call alone, its object arguments
taken from objects with huge results first. The run ends
with a summary (calls, crashes, hangs, time) and a JSON report in --out; it
exits with status 1 when anything crashed or hung.

`--replay PLAN.json` runs one share in the foreground, as the report's
`replay` line gives it, to repeat a crash (--until: stop before that call).
`--smoke` is the fixed-seed run of the test command: every entry a few times,
bounded to about a minute.
"""
import argparse
import json
import os
import random
import re
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import signatures  # noqa: E402

# Entries left out of the random calls: registration replaces the class
# that results of a type come back as (a call with any other class would
# turn every later result of that type into it), and instance initialisation
# is the proxy classes' own step.
LEFT_OUT = re.compile(r"_swig(register|init)$")

# Sanitizer reports about its own allocation limits, not about memory errors:
# a request larger than the sanitizer's allocator serves, or a worker past
# its memory cap (the normal build raises MemoryError for the same call).
ALLOCATOR_LIMIT = re.compile(r"allocation-size-too-big|requested allocation size|out of memory|out-of-memory|"
                             r"rss-limit-exceeded|allocator is out of memory|hard rss limit exhausted")
# The status of a worker whose own steps ran out of memory after a call, or
# that a call left above its memory cap.
OUT_OF_MEMORY = 87
# Frames of the module's own code in a sanitizer report.
OUR_CODE = re.compile(r"/(zenv|lumenfold)/|pyzenv_wrap|_pyzenv|lib(zenv|lumenfold)\.so|_zntest")


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build"), help="build tree (module in DIR/python)")
    p.add_argument("--seed", type=int, default=0)
    p.add_argument("--calls", type=int, default=20, help="calls of each entry")
    p.add_argument("--share", type=int, default=120, help="entries per worker")
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--entries", default="", help="only entries whose names match this regular expression")
    p.add_argument("--time", type=float, default=0, help="stop after this many seconds (0: no limit)")
    p.add_argument("--hang", type=float, default=60, help="seconds after which a call counts as hung")
    p.add_argument("--memory", type=int, default=3072, help="memory of a worker in MB: its address space in "
                   "normal builds, its resident size under the sanitizer (0: no limit)")
    p.add_argument("--out", default=None, help="directory of logs and the report")
    p.add_argument("--smoke", action="store_true", help="the fixed-seed run of the test command")
    p.add_argument("--replay", default=None, help="run one share's plan in the foreground")
    p.add_argument("--until", type=int, default=None, help="with --replay: stop before this call")
    p.add_argument("--no-raw", dest="raw", action="store_false", help="no raw shares: by default every entry "
                   "is also dealt into shares whose workers import the extension alone, without pyzenv's proxy "
                   "classes")
    p.add_argument("--quiet", action="store_true")
    args = p.parse_args(argv)
    if args.smoke:
        args.seed, args.calls, args.share, args.time, args.hang = 0, 3, 400, 50, 20
        args.workers = min(args.workers, 4)
    return args


def sanitized():
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def worker_env(memory_mb):
    env = dict(os.environ)
    env["PYTHONHASHSEED"] = "0"
    env["PYTHONFAULTHANDLER"] = "1"
    if not sanitized():
        # freed memory is overwritten, so that a use after free shows
        env.setdefault("MALLOC_PERTURB_", "165")
    if sanitized():
        opts = [env.get("ASAN_OPTIONS", ""), "exitcode=86", "allocator_may_return_null=1",
                "max_allocation_size_mb=%d" % (memory_mb or 3072)]
        if memory_mb:
            # The shadow memory alone takes terabytes of address space, so a
            # sanitized worker is capped by its resident size instead: past
            # the soft limit every allocation fails (a refused operator new
            # ends the worker with an out-of-memory report, an allocator
            # limit), and the hard limit ends a worker whose memory grows
            # regardless, before the kernel picks a process to kill.
            opts += ["soft_rss_limit_mb=%d" % memory_mb, "hard_rss_limit_mb=%d" % (2 * memory_mb)]
        env["ASAN_OPTIONS"] = ":".join(x for x in opts if x)
    return env


def archive_records(entries):
    """(class, C++ type) of every type with an archive record
    (io/archive_types.tsv), when the module has the archives' entries."""
    if not {"BinaryOutputArchive_write", "BinaryInputArchive_read"} <= set(entries):
        return []
    rows = []
    with open(os.path.join(ROOT, "io", "archive_types.tsv")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                fields = line.rstrip("\n").split("\t")
                if fields[5] == "yes":
                    rows.append((fields[3], fields[2]))
    return rows


# Lines of a worker's log that report a finding of an oracle, and its kind.
ORACLES = {"lost": "lost write", "freed": "freed argument", "changed": "changed on refusal",
           "overwritten": "overwritten object"}


class Share:
    def __init__(self, index, names, args, out, table, records=(), raw=False):
        self.index = index
        self.names = names
        self.log = os.path.join(out, "share-%03d.log" % index)
        self.plan_path = os.path.join(out, "share-%03d.json" % index)
        self.err_path = os.path.join(out, "share-%03d.err" % index)
        self.workdir = os.path.join(out, "work-%03d" % index)
        os.makedirs(self.workdir, exist_ok=True)
        self.plan = {
            "seed": args.seed, "unit": index, "names": names, "calls": args.calls, "start": 0,
            "table": table, "log": self.log, "build_python": os.path.join(os.path.abspath(args.build), "python"),
            "workdir": self.workdir, "skip_fill": [], "slow": args.hang / 10, "out_of_memory": OUT_OF_MEMORY,
            "memory_mb": 0 if sanitized() else args.memory, "rss_mb": args.memory if sanitized() else 0,
            "records": list(records), "raw": raw,
        }
        self.proc = None
        self.offset = 0
        self.started = 0.0
        self.calls = 0

    def start(self, env):
        with open(self.plan_path, "w") as f:
            json.dump(self.plan, f)
        self.offset = os.path.getsize(self.log) if os.path.exists(self.log) else 0
        err = open(self.err_path, "ab")
        err.write(b"---- start %d\n" % self.plan["start"])
        err.flush()
        self.err_offset = err.tell()
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "worker.py"), self.plan_path],
                                     stdout=subprocess.DEVNULL, stderr=err, env=env, start_new_session=True)
        err.close()
        self.started = self.last_change = time.monotonic()
        self.last_size = self.offset

    def new_lines(self):
        with open(self.log, "rb") as f:
            f.seek(self.offset)
            return f.read().decode("utf-8", "replace").splitlines()

    def stderr_tail(self):
        try:
            with open(self.err_path, "rb") as f:
                f.seek(self.err_offset)
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def kill(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


def summary_of(stderr):
    lines = stderr.splitlines()[::-1]
    for line in lines:
        if line.startswith("SUMMARY: AddressSanitizer"):
            return line
    for line in lines:
        if "Fatal Python error" in line or "AddressSanitizer" in line:
            return line.strip()
    return stderr.strip().splitlines()[-1] if stderr.strip() else ""


def allocator_limit(stderr):
    """Whether the sanitizer report that ended a worker is about its
    allocator's limits. Only the last report counts: a worker that once
    passed its soft memory limit and went on has the note of it earlier in
    its output. Past that limit every allocation fails, and the
    interpreter's own code does not survive each such failure: a fault
    whose report names none of the module's code is the limit's too."""
    last = max(stderr.rfind("ERROR: AddressSanitizer"), stderr.rfind("hard rss limit exhausted"))
    if last < 0:
        return False
    report = stderr[last:]
    if ALLOCATOR_LIMIT.search(report[:2000]):
        return True
    return "soft rss limit exhausted" in stderr and not OUR_CODE.search(report)


def run(args):
    out = args.out or os.path.join(os.path.abspath(args.build), "fuzz", "seed-%d" % args.seed)
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.startswith("share-"):
            os.remove(os.path.join(out, name))
    table = signatures.load(os.path.abspath(args.build))
    table_path = os.path.join(out, "entries.json")
    with open(table_path, "w") as f:
        json.dump({"entries": table["entries"], "types": table["types"]}, f)
    names = sorted(n for n in table["entries"] if not LEFT_OUT.search(n) and re.search(args.entries, n))
    records = archive_records(table["entries"])
    names += sorted(n for n in ("archive:" + cls for cls, _ in records) if re.search(args.entries, n))
    random.Random(args.seed).shuffle(names)
    shares = [Share(i, names[i * args.share:(i + 1) * args.share], args, out, table_path, records)
              for i in range(-(-len(names) // args.share))]
    if args.raw:
        # the entries once more, in another order, with the extension alone
        # (the archive rounds go through the proxy classes)
        raw = [n for n in names if not n.startswith("archive:")]
        random.Random(args.seed + 1).shuffle(raw)
        first = len(shares)
        shares += [Share(first + i, raw[i * args.share:(i + 1) * args.share], args, out, table_path, raw=True)
                   for i in range(-(-len(raw) // args.share))]
    env = worker_env(args.memory)
    queue = list(shares)
    running = []
    findings = []
    foreign = {}
    calls = 0
    t0 = time.monotonic()
    stopped = False

    def finish(share, how):
        nonlocal calls
        lines = share.new_lines()
        made = [l for l in lines if l.startswith(("call:", "fill:"))]
        calls += len(made)
        for line in lines:
            if line.startswith("foreign\t"):
                entry = line.split("\t")[1]
                if entry not in foreign:
                    foreign[entry] = share.index
                    if not args.quiet:
                        print("FOREIGN proxy-object type from %s" % entry, flush=True)
            tag, _, rest = line.partition("\t")
            if tag in ORACLES:
                entry, call, what = (rest.split("\t") + ["", ""])[:3]
                findings.append({"kind": ORACLES[tag], "entry": entry, "call": what, "label": call,
                                 "seed": args.seed, "share": share.index})
                if not args.quiet:
                    print("%s in %s (%s): %s" % (ORACLES[tag].upper(), entry, call, what), flush=True)
        if lines and lines[-1].startswith("done"):
            return None
        last = made[-1] if made else ""
        label, _, rest = last.partition("\t")
        entry, _, shown = rest.partition("\t")
        stderr = share.stderr_tail()
        if how == "hang":
            kind = "hang"
        elif how == "stopped":
            return None
        elif share.proc.returncode == OUT_OF_MEMORY:
            kind = "allocator limit"
        elif share.proc.returncode == 86 or "AddressSanitizer" in stderr:
            kind = "allocator limit" if allocator_limit(stderr) else "crash"
        elif share.proc.returncode < 0:
            kind = "crash"
        else:
            kind = "worker error"
        # the plan of the worker that ended, for its replay (a share restarts
        # at the same call after a fill call ended it, with that call skipped)
        replay_path = share.plan_path + ".%d" % share.plan["start"]
        if share.plan["skip_fill"]:
            replay_path += "-%d" % len(share.plan["skip_fill"])
        finding = {
            "kind": kind, "entry": entry, "call": shown, "label": label, "seed": args.seed, "share": share.index,
            "returncode": share.proc.returncode, "summary": summary_of(stderr) if kind != "hang" else "",
            "stderr": stderr[-6000:], "plan": share.plan_path + "#start=%d" % share.plan["start"],
            "replay": "%s %s --replay %s --until %s" % (sys.executable, os.path.abspath(__file__), replay_path,
                                                        label.split(":")[1] if label.startswith("call:") else "0"),
        }
        with open(replay_path, "w") as f:
            json.dump(dict(share.plan, until=None), f)
        findings.append(finding)
        if not args.quiet:
            print("%s in %s (%s): %s(%s) %s" % (kind.upper(), entry, label, entry, shown[:300], finding["summary"]),
                  flush=True)
        # the share goes on behind the call
        if label.startswith("call:"):
            share.plan["start"] = int(label.split(":")[1]) + 1
        elif label.startswith("fill:"):
            share.plan["skip_fill"].append(label)
        # fill calls that ran for a long time are not made again by the
        # workers that follow (each would spend that time once more, and a
        # slow call may pass the hang limit on a busy machine)
        for line in lines:
            if line.startswith("slow\t"):
                slow = line.split("\t")[1]
                if slow not in share.plan["skip_fill"]:
                    share.plan["skip_fill"].append(slow)
        if kind == "worker error" and share.plan.get("errors", 0) >= 2:
            return None
        share.plan["errors"] = share.plan.get("errors", 0) + (kind == "worker error")
        return share

    while queue or running:
        now = time.monotonic()
        if args.time and now - t0 > args.time and not stopped:
            stopped = True
            queue = []
            for share in running:
                share.kill()
                finish(share, "stopped")
            running = []
            break
        while queue and len(running) < args.workers:
            share = queue.pop(0)
            share.start(env)
            running.append(share)
        time.sleep(0.05)
        for share in list(running):
            rc = share.proc.poll()
            how = None
            if rc is not None:
                how = "exit"
            else:
                size = os.path.getsize(share.log) if os.path.exists(share.log) else 0
                if size != share.last_size:
                    share.last_size, share.last_change = size, time.monotonic()
                elif time.monotonic() - share.last_change > args.hang:
                    share.kill()
                    how = "hang"
            if how:
                running.remove(share)
                again = finish(share, how)
                if again is not None:
                    queue.insert(0, again)
    elapsed = time.monotonic() - t0
    counts = {}
    for f in findings:
        counts[f["kind"]] = counts.get(f["kind"], 0) + 1
    for entry, index in sorted(foreign.items()):
        findings.append({"kind": "foreign type", "entry": entry, "share": index, "seed": args.seed})
        counts["foreign type"] = counts.get("foreign type", 0) + 1
    report = {"seed": args.seed, "build": os.path.abspath(args.build), "entries": len(names), "calls": calls,
              "seconds": round(elapsed, 1), "stopped_by_time": stopped, "sanitized": sanitized(),
              "counts": counts, "findings": findings}
    with open(os.path.join(out, "report.json"), "w") as f:
        json.dump(report, f, indent=1)
    print("fuzz seed %d: %d entries, %d calls in %.0f s%s; crashes %d, hangs %d, foreign types %d, "
          "allocator limits %d, worker errors %d; lost writes %d, freed arguments %d, changed on refusal %d, "
          "overwritten objects %d; report %s" % (
              args.seed, len(names), calls, elapsed, " (time limit)" if stopped else "", counts.get("crash", 0),
              counts.get("hang", 0), counts.get("foreign type", 0), counts.get("allocator limit", 0),
              counts.get("worker error", 0), counts.get("lost write", 0), counts.get("freed argument", 0),
              counts.get("changed on refusal", 0), counts.get("overwritten object", 0),
              os.path.join(out, "report.json")), flush=True)
    bad = sum(counts.get(k, 0) for k in ("crash", "hang", "worker error", "foreign type") + tuple(ORACLES.values()))
    return 1 if bad else 0


def replay(args):
    with open(args.replay) as f:
        plan = json.load(f)
    plan["until"] = args.until
    plan["log"] = plan["log"] + ".replay"
    path = args.replay + ".replay.json"
    with open(path, "w") as f:
        json.dump(plan, f)
    env = worker_env(plan.get("rss_mb", 0))
    rc = subprocess.call([sys.executable, os.path.join(HERE, "worker.py"), path], env=env)
    print("replay ended with status %d; calls in %s" % (rc, plan["log"]))
    return rc


def main(argv):
    args = parse_args(argv)
    if args.replay:
        return replay(args)
    return run(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
