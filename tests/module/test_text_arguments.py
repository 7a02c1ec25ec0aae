"""Text arguments of the exception constructors: a str whole, a std::string
pointer object in place, a char pointer object up to its first NUL and never
past its known extent; None and other objects keep their errors."""
import sys

import pytest

import _pyzenv as m
import pyzenv
from tests.helpers import TEST_EXT, run_python

if TEST_EXT not in sys.path:
    sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

VISION = ["UnknownError", "MemoryError", "IOError", "ArgumentsError", "LogicError", "MathError",
          "UnimplementedERROR", "GeneralZenvAssertException", "GeneralZenvErrorException",
          "PlatformEnvironmentError"]
GEOMETRY = ["WktReadError", "HardwareError"]
# (entry, what() of its result, position of the message among the arguments)
CONSTRUCTORS = ([("new_" + n, "Exception_what", 0) for n in VISION] + [("new_Exception", "Exception_what", 1)] +
                [("new_" + n, "GeometryException_what", 0) for n in GEOMETRY] +
                [("new_GeometryException", "GeometryException_what", 1)])
TEXT = "std::string const &"


def arguments(position, texts):
    """The constructor's arguments: an error code first when the message is
    its second argument, then message, function and file, then a line."""
    return ([-5] if position else []) + list(texts) + [12]


def char_at_vector(values):
    # element 0 of a char vector: a char pointer object whose known extent
    # ends with the vector
    return m.ZnVec4c___call__(pyzenv.ZnVec4c(*values), 0)


@pytest.mark.parametrize("entry,what,position", CONSTRUCTORS)
@pytest.mark.parametrize("text,message", [
    ("a str", "a str"),
    (_zntest.string_pointer(b"in place"), "in place"),
    (_zntest.char_pointer(b"up to\x00 the NUL"), "up to"),
    (char_at_vector((77, 0, 0, 0)), "M"),
    (char_at_vector((77, 83, 71, 0)), "MSG"),
])
def test_message_forms(entry, what, position, text, message):
    e = getattr(m, entry)(*arguments(position, [text, "func", "file"]))
    assert getattr(m, what)(e) == message


@pytest.mark.parametrize("entry,what,position", CONSTRUCTORS)
def test_texts_of_every_argument_take_every_form(entry, what, position):
    forms = [_zntest.string_pointer(b"f\x00n"), _zntest.char_pointer(b"file"), char_at_vector((70, 0, 0, 0))]
    for k in range(3):
        texts = ["msg"] + [forms[(k + i) % 3] for i in range(2)]
        assert getattr(m, what)(getattr(m, entry)(*arguments(position, texts))) == "msg"


@pytest.mark.parametrize("entry,what,position", CONSTRUCTORS)
@pytest.mark.parametrize("slot", [0, 1, 2])
def test_none_and_wrong_types(entry, what, position, slot):
    argnum = position + slot + 1
    texts = ["m", "f", "file"]
    texts[slot] = None
    with pytest.raises(ValueError) as e:
        getattr(m, entry)(*arguments(position, texts))
    assert str(e.value) == "invalid null reference in method '%s', argument %d of type '%s'" % (entry, argnum, TEXT)
    if position:
        return  # the overloaded bases refuse the other types in their dispatcher (test_exceptions.py)
    for wrong in (b"m", 1.5, "\ud800", m.new_ZnVec4i(1, 2, 3, 4)):
        texts[slot] = wrong
        with pytest.raises(TypeError) as e:
            getattr(m, entry)(*arguments(position, texts))
        assert str(e.value) == "in method '%s', argument %d of type '%s'" % (entry, argnum, TEXT)


NO_NUL = """
import _pyzenv as m
out = []
for entry, position in %r:
    for slot in range(3):
        texts = ['m', 'f', 'file']
        texts[slot] = m.ZnVec4c___call__(m.new_ZnVec4c(77, 83, 71, 33), 0)
        try:
            getattr(m, entry)(*(([-5] if position else []) + texts + [12]))
            out.append('read')
        except ValueError as e:
            out.append(str(e))
print(repr(out))
"""


def test_char_pointer_with_no_nul_within_its_extent_is_refused():
    rc, out, err = run_python(NO_NUL % [(entry, position) for entry, _, position in CONSTRUCTORS])
    assert rc == 0, err
    got = iter(eval(out))
    for entry, _, position in CONSTRUCTORS:
        for slot in range(3):
            assert next(got) == ("in method '%s', argument %d of type '%s' holds no NUL within its extent"
                                 % (entry, position + slot + 1, TEXT))


@pytest.mark.parametrize("entry,prototypes", [
    ("new_Exception", ["zenv::exceptions::Exception::Exception()",
                       "zenv::exceptions::Exception::Exception(int,std::string const &,std::string const &,"
                       "std::string const &,int)"]),
    ("new_GeometryException", ["lumenfold::geometry::Exception::Exception()",
                               "lumenfold::geometry::Exception::Exception(int,std::string const &,"
                               "std::string const &,std::string const &,int)"]),
])
@pytest.mark.parametrize("text", [b"m", 1.5, "\ud800", 7])
def test_overloaded_bases_refuse_other_objects_in_their_dispatcher(entry, prototypes, text):
    with pytest.raises(TypeError) as e:
        getattr(m, entry)(-5, text, "f", "file", 12)
    assert str(e.value) == ("Wrong number or type of arguments for overloaded function '%s'.\n"
                            "  Possible C/C++ prototypes are:\n" % entry +
                            "".join("    %s\n" % p for p in prototypes))


# The string members of the annotation records take SWIG's own std::string
# conversion, which measures a char pointer object's text as the runtime's
# text arguments do.
STRING_MEMBERS = [("new_Label", "Label_origin_result"), ("new_Label", "Label_name"),
                  ("new_LabelRegion", "LabelRegion_name"), ("new_KeyPoint", "KeyPoint_name")]

MEMBER_TEXTS = """
import _pyzenv as m, pyzenv, _zntest
texts = [
    m.ZnVec2c___call__(m.new_ZnVec2c(1, 2), 1),          # one byte, no NUL
    m.ZnVec4c___call__(pyzenv.ZnVec4c(80, 79, 73, 78), 0),  # four bytes, no NUL
    m.ZnVec4c___call__(pyzenv.ZnVec4c(80, 0, 73, 78), 0),   # ends within its extent
    _zntest.char_pointer(b"up to\\x00 the NUL"),          # no known extent: its maker's NUL
]
out = []
for new, member in %r:
    obj = getattr(m, new)()
    getattr(m, member + '_set')(obj, 'kept')
    for text in texts:
        try:
            getattr(m, member + '_set')(obj, text)
            out.append(getattr(m, member + '_get')(obj))
        except ValueError as e:
            out.append(getattr(m, member + '_get')(obj) + ': ' + str(e))
print(repr(out))
"""


def test_string_members_read_char_pointers_within_their_extent():
    rc, out, err = run_python(MEMBER_TEXTS % STRING_MEMBERS, extra_path=[TEST_EXT])
    assert rc == 0, err
    got = iter(eval(out))
    for _, member in STRING_MEMBERS:
        refused = ("kept: in method '%s_set', argument 2 of type 'std::string const &' holds no NUL within its extent"
                   % member)
        assert [next(got) for _ in range(4)] == [refused, refused, "P", "up to"]
