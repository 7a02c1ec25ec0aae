"""The 25 entries of the archive classes: argument counts, the order in which
the overloaded ones try their forms, and their texts."""
import os

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import ROOT

OUT = "zenv::serialize::BinaryOutputArchive"
IN = "zenv::serialize::BinaryInputArchive"
BUF = "zenv::serialize::Buffer"


def table():
    """(number, type text) of io/archive_types.tsv in trial order."""
    rows = []
    with open(os.path.join(ROOT, "io", "archive_types.tsv")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                parts = line.rstrip("\n").split("\t")
                rows.append((int(parts[0]), parts[1], parts[5] == "yes"))
    return rows


def overload_text(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n"
            "  Possible C/C++ prototypes are:\n" % name) + "".join("    %s\n" % p for p in prototypes)


TYPES = [text for _, text in sorted((n, text) for n, text, _ in table())]
PROTOTYPES = {
    "new_Buffer": ["%s::Buffer()" % BUF, "%s::Buffer(char const *,size_t)" % BUF,
                   "%s::Buffer(std::vector< char,std::allocator< char > > const &)" % BUF],
    "Buffer_data": ["%s::data() const" % BUF, "%s::data()" % BUF],
    "Buffer_dump_data": ["%s::dump_data(char *,size_t,size_t)" % BUF, "%s::dump_data(char *,size_t)" % BUF],
    "Buffer_append": ["%s::append(char const *,size_t)" % BUF, "%s::append(%s const &)" % (BUF, BUF)],
    "new_BinaryInputArchive": ["%s::BinaryInputArchive(%s const &)" % (IN, BUF),
                               "%s::BinaryInputArchive(char const *,size_t)" % IN],
    "BinaryInputArchive_reset_buffer": ["%s::reset_buffer(%s const &)" % (IN, BUF),
                                        "%s::reset_buffer(char const *,size_t)" % IN],
    "BinaryOutputArchive_write": ["%s::write(char const *,size_t)" % OUT, "%s::write(%s const &)" % (OUT, BUF)]
    + ["%s::write(%s const &)" % (OUT, t) for t in TYPES],
    "BinaryInputArchive_read": ["%s::read(char *,size_t)" % IN, "%s::read(%s &,size_t)" % (IN, BUF)]
    + ["%s::read(%s &)" % (IN, t) for t in TYPES],
}
MOST = {"new_Buffer": 2, "Buffer_data": 1, "Buffer_dump_data": 4, "Buffer_append": 3, "new_BinaryInputArchive": 2,
        "BinaryInputArchive_reset_buffer": 3, "BinaryOutputArchive_write": 3, "BinaryInputArchive_read": 3}


def test_the_table_holds_74_types_tried_in_the_required_order():
    order = [n for n, _, _ in table()]
    assert order == list(range(1, 21)) + list(range(23, 29)) + [21, 22] + list(range(29, 71)) + [72, 73, 71, 74]
    assert all(built for _, _, built in table())
    assert len(PROTOTYPES["BinaryInputArchive_read"]) == len(PROTOTYPES["BinaryOutputArchive_write"]) == 76


@pytest.mark.parametrize("name", sorted(MOST))
def test_more_arguments_than_the_longest_form(name):
    n = MOST[name] + 1
    with pytest.raises(TypeError) as err:
        getattr(z, name)(*([0] * n))
    assert str(err.value) == ("%s expected at most %d arguments, got %d\nAdditional information:\n"
                              % (name, MOST[name], n)) + overload_text(name, PROTOTYPES[name])


def calls():
    """(entry, arguments) that no form takes, each with the reason."""
    buf, ar, ia = pyzenv.Buffer(), pyzenv.BinaryOutputArchive(), pyzenv.BinaryInputArchive(pyzenv.Buffer())
    return [
        ("new_Buffer", (b"abc", 3)),          # bytes are no text
        ("new_Buffer", ("abc", -1)),          # a negative size
        ("new_Buffer", ("abc", 2**64)),       # beyond size_t
        ("new_Buffer", ("\udc80", 1)),        # no UTF-8 form
        ("new_Buffer", (buf,)),               # no copy constructor from Python
        ("new_Buffer", ([1, 2],)),            # a list is no byte vector
        ("new_Buffer", (None,)),
        ("Buffer_data", (5,)),
        ("Buffer_dump_data", (buf, bytearray(4), 1)),
        ("Buffer_append", (buf, None)),
        ("Buffer_append", (buf, "abc")),      # a text needs its size
        ("Buffer_append", (buf, ar)),
        ("new_BinaryInputArchive", (None,)),
        ("new_BinaryInputArchive", (b"abc", 3)),
        ("new_BinaryInputArchive", ("abc",)),
        ("BinaryInputArchive_reset_buffer", (ia, None)),
        ("BinaryInputArchive_reset_buffer", (ia, "abc")),
        ("BinaryInputArchive_reset_buffer", (ar, buf)),
        ("BinaryOutputArchive_write", (ar,)),
        ("BinaryOutputArchive_write", (ar, None)),
        ("BinaryOutputArchive_write", (ar, 5)),
        ("BinaryOutputArchive_write", (ar, "abc", -1)),
        ("BinaryOutputArchive_write", (ar, b"abc", 3)),
        ("BinaryOutputArchive_write", (ia, pyzenv.Point2f())),
        ("BinaryOutputArchive_write", (ar, pyzenv.Point2fList())),
        ("BinaryInputArchive_read", (ia,)),
        ("BinaryInputArchive_read", (ia, buf)),   # the buffer form takes a size
        ("BinaryInputArchive_read", (ia, pyzenv.Point2f(), 1)),
        ("BinaryInputArchive_read", (ar, pyzenv.Point2f())),
        ("BinaryInputArchive_read", (ia, None)),
    ]


@pytest.mark.parametrize("index", range(len(calls())))
def test_calls_no_form_takes_raise_the_overload_text(index):
    name, args = calls()[index]
    with pytest.raises(TypeError) as err:
        getattr(z, name)(*args)
    assert str(err.value) == overload_text(name, PROTOTYPES[name])


@pytest.mark.parametrize("name,arg,text", [
    ("Buffer_byte_size", 5, "%s const *" % BUF),
    ("Buffer_empty", "x", "%s const *" % BUF),
    ("delete_Buffer", 5, "%s *" % BUF),
    ("delete_BinaryOutputArchive", pyzenv.Buffer(), "%s *" % OUT),
    ("BinaryOutputArchive_pop_buffer", 5, "%s *" % OUT),
    ("BinaryOutputArchive_clear", 5, "%s *" % OUT),
    ("delete_BinaryInputArchive", 5, "%s *" % IN),
    ("BinaryInputArchive_byte_size", pyzenv.BinaryOutputArchive(), "%s *" % IN),
])
def test_one_argument_entries_name_their_type(name, arg, text):
    with pytest.raises(TypeError) as err:
        getattr(z, name)(arg)
    assert str(err.value) == "in method '%s', argument 1 of type '%s'" % (name, text)


@pytest.mark.parametrize("name,args", [
    ("Buffer_byte_size", (None,)), ("Buffer_empty", (None,)), ("Buffer_data", (None,)),
    ("BinaryOutputArchive_pop_buffer", (None,)), ("BinaryOutputArchive_clear", (None,)),
    ("BinaryInputArchive_byte_size", (None,)), ("Buffer_append", (None, "ab", 2)),
    ("Buffer_dump_data", (None, "ab", 1)), ("BinaryInputArchive_reset_buffer", (None, "ab", 2)),
    ("BinaryOutputArchive_write", (None, pyzenv.Point2f())), ("BinaryOutputArchive_write", (None, "ab", 2)),
    ("BinaryOutputArchive_write", (None, pyzenv.Buffer())), ("BinaryInputArchive_read", (None, pyzenv.Point2f())),
    ("BinaryInputArchive_read", (None, pyzenv.Buffer(), 0)), ("BinaryInputArchive_read", (None, "ab", 0)),
])
def test_none_as_the_object_is_refused_with_its_argument_1_text(name, args):
    with pytest.raises(TypeError) as err:
        getattr(z, name)(*args)
    assert str(err.value).startswith("in method '%s', argument 1 of type '" % name)


@pytest.mark.parametrize("name", ["delete_Buffer", "delete_BinaryOutputArchive", "delete_BinaryInputArchive"])
def test_delete_of_none_is_quiet(name):
    assert getattr(z, name)(None) is None


@pytest.mark.parametrize("side", ["out", "in"])
def test_the_and_operators_answer_notimplemented(side):
    ar = pyzenv.BinaryOutputArchive() if side == "out" else pyzenv.BinaryInputArchive(pyzenv.Buffer())
    other = pyzenv.BinaryInputArchive(pyzenv.Buffer()) if side == "out" else pyzenv.BinaryOutputArchive()
    entry = z.BinaryOutputArchive___and__ if side == "out" else z.BinaryInputArchive___and__
    for args in [(ar, None), (ar, 5), (ar, "abc"), (ar, pyzenv.Buffer()), (ar, other), (ar, [pyzenv.Point2f()]),
                 (ar,), (ar, pyzenv.Point2f(), pyzenv.Point2f()), (other, pyzenv.Point2f()), ()]:
        assert entry(*args) is NotImplemented
    with pytest.raises(TypeError, match="unsupported operand type"):
        ar & 5
    assert entry(None, pyzenv.Point2f()) is NotImplemented


def test_the_byte_forms_convert_their_arguments_in_order():
    ar, ia = pyzenv.BinaryOutputArchive(), pyzenv.BinaryInputArchive("abcd", 4)
    # entered with arguments the type tests pass, a freed object fails its
    # own conversion
    freed = pyzenv.Buffer()
    z.delete_Buffer(freed)
    with pytest.raises(ValueError) as err:
        z.BinaryOutputArchive_write(ar, freed)
    assert str(err.value) == ("invalid null reference in method 'BinaryOutputArchive_write', "
                              "argument 2 of type 'zenv::serialize::Buffer const &'")
    with pytest.raises(ValueError) as err:
        z.BinaryInputArchive_read(ia, freed, 1)
    assert str(err.value) == ("invalid null reference in method 'BinaryInputArchive_read', "
                              "argument 2 of type 'zenv::serialize::Buffer &'")
    p = pyzenv.Point2f()
    z.delete_Point2f(p)
    with pytest.raises(ValueError) as err:
        z.BinaryInputArchive_read(ia, p)
    assert str(err.value) == ("invalid null reference in method 'BinaryInputArchive_read', "
                              "argument 2 of type 'lumenfold::geometry::Point2f &'")
    assert z.BinaryInputArchive___and__(ia, p) is NotImplemented
    assert ia.byte_size() == 4


def test_results_are_new_views_of_the_same_archive():
    ar = pyzenv.BinaryOutputArchive()
    r1 = ar.write(pyzenv.Point2i(1, 2))
    r2 = ar & pyzenv.Point2i(3, 4)
    assert type(r1) is pyzenv.BinaryOutputArchive and r1 is not ar and r2 is not ar and r1 is not r2
    assert not r1.thisown and ar.thisown
    (r1 & pyzenv.Point2i(5, 6)).write("ab", 2)
    assert ar.pop_buffer().byte_size() == 26
