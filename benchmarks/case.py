"""One row of a benchmark case table.

Every file `benchmarks/cases/<area>.py` defines `cases()`, returning a list of
`Case` rows; `benchmarks/run.py` imports every such file, checks each row's
outputs (ours against the peer, and ours on one thread against ours on all
threads where asked) before it times anything, then times ours, the peer and
the floor in interleaved repeats and prints the ratios.

Inputs are built when `cases()` runs, outside the timed calls; `ours`, `peer`
and `floor` take no arguments and return what is compared.
"""
from dataclasses import dataclass
from typing import Any, Callable, Optional


@dataclass
class Case:
    area: str                                   # the table: "binding", "containers", ...
    name: str                                   # the row: what is computed
    ours: Callable[[], Any]                     # our call
    peer: Optional[Callable[[], Any]] = None    # the same result by the peer; None: reported alone
    peer_name: str = ""                         # "numpy", "stock SWIG 4.1.1", "abs(-3)", ...
    size: str = ""                              # "4096x4096 8UC1", "10^5 points", ...
    tol: Optional[float] = 0.0                  # 0: equal exactly; > 0: floats within this (relative and absolute); None: not compared
    compare: Optional[Callable[[Any, Any], Optional[str]]] = None  # custom check: None when equal, else a message
    goal: Optional[float] = None                # ours / peer must stay at or below this ratio (0.1: ten times faster)
    floor: Optional[Callable[[], Any]] = None   # the memory floor in the same run (a copy of the same bytes)
    floor_goal: Optional[float] = None          # ours / floor must stay at or below this ratio
    floor_goal_when: Optional[float] = None     # with goal and floor_goal: the floor goal alone applies where
                                                # peer / floor <= this, the peer goal alone elsewhere
    threads: bool = False                       # ours on one thread must equal ours on all threads
    smoke: bool = True                          # part of the equality gate of `run.py --smoke`
    note: str = ""                              # printed beside the row (the cause of a known miss, a model difference)
    one_thread: bool = False                    # ours timed on one thread (ratios and goals) and on all threads
                                                # (reported beside); the peer's thread pools held to one thread
    all_goal: Optional[float] = None            # with one_thread: ours on all threads / ours on one thread must
                                                # stay at or below this ratio (1.1: the pool never loses)
    repeat: Optional[int] = None                # timed repeats at most, without warm-up batches beyond the
                                                # calibrating call (a row whose call takes minutes)
    timed: bool = True                          # False: a row of the equality gate alone, never timed (its
                                                # table line has no times)
    parts: Optional[list] = None                # [(ours, peer)] of the row's items (the images of a set): each
                                                # timed on its own in interleaved repeats; the ratio is the median
                                                # over the items of ours / peer, the times the sums of theirs
                                                # (the whole set's ratio reported beside)
