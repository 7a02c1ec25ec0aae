"""The instance table of the container family (containers/instances.i), read
for the tests: one row per class."""
import os
import re

from tests.helpers import ROOT

# ROW(class, element, [alias,] W, E, allocator): the alias, in the group of
# nested vectors named by it, is the inner vector's name in the container
# texts.
ROW = re.compile(r'^ROW\((\w+), ([\w:]+), (?:([\w:]+), )?"([^"]*)", "([^"]*)", "([^"]*)"\)$')


def _rows():
    rows, group = {}, None
    with open(os.path.join(ROOT, "containers", "instances.i")) as f:
        for line in f:
            m = re.match(r"%define %(zn_\w+)\(ROW\)", line)
            if m:
                group = m.group(1)
                rows[group] = []
                continue
            m = ROW.match(line.strip())
            if m:
                rows[group].append(m.groups())
    return rows


ROWS = _rows()


class Instance:
    def __init__(self, group, cls, elem, alias, w, e, alloc):
        self.group, self.cls, self.elem, self.w, self.e, self.alloc = group, cls, elem, w, e, alloc
        self.kind = {"zn_geometry_lists": "list", "zn_nested_vectors": "nested", "zn_alias_nested_vectors": "nested",
                     "zn_enum_vectors": "enum"}.get(group, "vector")
        container = "std::list" if self.kind == "list" else "std::vector"
        inner = alias or ("std::vector< %s >" % elem if self.kind == "nested" else elem)
        # V: the container as the entries' self texts name it
        self.v = "%s< %s >" % (container, inner)
        # the container as an argument (swap, the copy form): a nested vector
        # names its inner vector's allocator there, or its alias
        self.v_arg = "std::vector< %s >" % e if self.kind == "nested" and not alias else self.v


INSTANCES = [Instance(g, *r) for g, rows in ROWS.items() for r in rows]
VECTORS = [i for i in INSTANCES if i.kind != "list"]
LISTS = [i for i in INSTANCES if i.kind == "list"]

# The entries of one vector instance, in method-table order, and of a list.
VECTOR_ENTRIES = ["iterator", "__nonzero__", "__bool__", "__len__", "__getslice__", "__setslice__", "__delslice__",
                  "__delitem__", "__getitem__", "__setitem__", "pop", "append", "empty", "size", "swap", "begin",
                  "end", "rbegin", "rend", "clear", "get_allocator", "pop_back", "erase", "new", "push_back",
                  "front", "back", "assign", "resize", "insert", "reserve", "capacity", "delete", "swigregister",
                  "swiginit"]
LIST_ENTRIES = [e for e in VECTOR_ENTRIES if e not in ("reserve", "capacity")]
LIST_ENTRIES[LIST_ENTRIES.index("insert") + 1:LIST_ENTRIES.index("insert") + 1] = ["pop_front", "push_front",
                                                                                     "reverse"]


def entry_name(cls, entry):
    if entry in ("new", "delete"):
        return "%s_%s" % (entry, cls)
    return "%s_%s" % (cls, entry)
