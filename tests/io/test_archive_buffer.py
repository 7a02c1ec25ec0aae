"""The byte buffer, the raw form of the character-pointer arguments, the
archives' byte forms, and the lifetime of the archive views that write, read
and & return."""
import ctypes
import gc
import os
import sys

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import BUILD_PYTHON, TEST_EXT, run_python
from tests.io.archive_helpers import buffer_of, to_bytes

sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402


def test_buffers_from_nothing_and_from_text():
    b = pyzenv.Buffer()
    assert (b.byte_size(), b.empty(), b.data()) == (0, True, None)
    assert to_bytes(pyzenv.Buffer("abc", 4)) == b"abc\0"
    assert to_bytes(pyzenv.Buffer("abc", 3)) == b"abc"
    assert to_bytes(pyzenv.Buffer("\u00e9", 2)) == "\u00e9".encode()
    assert to_bytes(pyzenv.Buffer(None, 0)) == b""


def test_buffers_from_a_byte_vector():
    vec = _zntest.char_vector(b"a\0\xff")
    assert to_bytes(pyzenv.Buffer(vec)) == b"a\0\xff"
    assert to_bytes(pyzenv.Buffer(_zntest.char_vector(b""))) == b""


def test_data_is_the_text_up_to_the_first_nul():
    assert buffer_of(b"ab\0cd").data() == "ab"
    assert buffer_of(b"abcd").data() == "abcd"
    assert buffer_of(b"a\xff\xc3").data() == "a\udcff\udcc3"


@pytest.mark.parametrize("call,text", [
    (lambda: pyzenv.Buffer("abc", 5), "in method 'new_Buffer', argument 1 of type 'char const *': "
                                      "the pointer reaches 4 bytes, the call needs 5"),
    (lambda: pyzenv.Buffer(None, 1), "invalid null reference in method 'new_Buffer', argument 1 of type 'char const *'"),
    (lambda: pyzenv.Buffer().append("", 2), "in method 'Buffer_append', argument 2 of type 'char const *': "
                                            "the pointer reaches 1 bytes, the call needs 2"),
    (lambda: pyzenv.Buffer("abcdef", 6).dump_data("ab", 4), "in method 'Buffer_dump_data', argument 2 of type "
                                                            "'char *': the pointer reaches 3 bytes, the call needs 4"),
    (lambda: pyzenv.Buffer("abcdef", 6).dump_data("ab", 0, 4), "in method 'Buffer_dump_data', argument 2 of type "
                                                               "'char *': the pointer reaches 3 bytes, the call needs 4"),
    (lambda: pyzenv.Buffer("abcdef", 6).dump_data(None, 1), "invalid null reference in method 'Buffer_dump_data', "
                                                            "argument 2 of type 'char *'"),
    (lambda: pyzenv.BinaryInputArchive("ab", 4), "in method 'new_BinaryInputArchive', argument 1 of type "
                                                 "'char const *': the pointer reaches 3 bytes, the call needs 4"),
    (lambda: pyzenv.BinaryInputArchive("ab", 3).reset_buffer(None, 2),
     "invalid null reference in method 'BinaryInputArchive_reset_buffer', argument 2 of type 'char const *'"),
    (lambda: pyzenv.BinaryOutputArchive().write("abc", 5), "in method 'BinaryOutputArchive_write', argument 2 of "
                                                           "type 'char const *': the pointer reaches 4 bytes, the call needs 5"),
    (lambda: pyzenv.BinaryOutputArchive().write(None, 1),
     "invalid null reference in method 'BinaryOutputArchive_write', argument 2 of type 'char const *'"),
    (lambda: pyzenv.BinaryInputArchive("abcdef", 6).read("ab", 4), "in method 'BinaryInputArchive_read', argument 2 "
                                                                   "of type 'char *': the pointer reaches 3 bytes, the call needs 4"),
    (lambda: pyzenv.BinaryInputArchive("abcdef", 6).read(None, 1),
     "invalid null reference in method 'BinaryInputArchive_read', argument 2 of type 'char *'"),
])
def test_counts_beyond_the_pointers_extent_are_refused(call, text):
    with pytest.raises(ValueError) as err:
        call()
    assert str(err.value) == text


def test_dump_data():
    b = buffer_of(b"abcdef")
    s = "xyz!"
    assert b.dump_data(s, 3) is True and s == "xyz!"
    assert b.dump_data(s, 2, 3) is True
    assert b.dump_data(s, 4, 3) is False and b.dump_data(s, 5) is True
    assert b.dump_data(None, 0) is True and pyzenv.Buffer().dump_data("", 1) is False
    assert b.dump_data("", 6, 0) is True and b.dump_data("", 7, 0) is False


def test_pointer_objects_reach_their_recorded_extent():
    v = pyzenv.ZnVec4c(1, 2, 3, 4)
    first, last = z.ZnVec4c___call__(v, 0), z.ZnVec4c___call__(v, 3)
    assert buffer_of(b"ABCD").dump_data(first, 4) is True
    assert [ord(v[i]) if isinstance(v[i], str) else v[i] for i in range(4)] == [65, 66, 67, 68]
    with pytest.raises(ValueError, match="the pointer reaches 1 bytes, the call needs 2"):
        buffer_of(b"ABCD").dump_data(last, 2)
    assert to_bytes(pyzenv.Buffer(last, 1)) == b"D"
    ia = pyzenv.BinaryInputArchive(buffer_of(b"wxyz"))
    ia.read(first, 3)
    assert ia.byte_size() == 1 and [v[i] for i in range(3)] == [v[i] for i in range(3)]


def test_appending():
    b = buffer_of(b"ab\0")
    b.append(b)
    assert to_bytes(b) == b"ab\0ab\0"
    other = buffer_of(b"\xff")
    b.append(other)
    b.append("cd", 2)
    assert to_bytes(b) == b"ab\0ab\0\xffcd" and to_bytes(other) == b"\xff"


def test_the_byte_forms_of_the_archives():
    ar = pyzenv.BinaryOutputArchive()
    ar.write("abc", 3).write("abc", 4).write("", 1).write("abc", 0).write(buffer_of(b"\x80\x81"))
    out = ar.pop_buffer()
    assert to_bytes(out) == b"abcabc\0\0\x80\x81"
    assert ar.pop_buffer().byte_size() == 0
    ia = pyzenv.BinaryInputArchive(out)
    assert ia.byte_size() == 10
    text = "zz"
    ia.read(text, 3).read(text, True)  # into a private copy; True counts as 1
    assert text == "zz" and ia.byte_size() == 6
    into = buffer_of(b"old")
    ia.read(into, 2)
    assert to_bytes(into) == b"bc" and ia.byte_size() == 4
    with pytest.raises(RuntimeError, match=r"^Failed to read 5 bytes from input stream! Read 4$"):
        ia.read(into, 5)
    assert to_bytes(into) == b"bc" and ia.byte_size() == 0
    ia.reset_buffer("hello", 5)
    assert ia.byte_size() == 5


def test_popped_buffers_are_separate():
    ar = pyzenv.BinaryOutputArchive()
    ar.write("ab", 2)
    first = ar.pop_buffer()
    ar.write("cd", 2)
    second = ar.pop_buffer()
    assert first is not second and first.thisown and second.thisown
    assert (to_bytes(first), to_bytes(second)) == (b"ab", b"cd")
    ar.write("ef", 2)
    ar.clear()
    assert ar.pop_buffer().empty()


def test_buffer_copy_members_are_exported_by_the_module():
    lib = ctypes.CDLL(os.path.join(BUILD_PYTHON, next(f for f in os.listdir(BUILD_PYTHON) if f.startswith("_pyzenv"))))
    for name in ("_ZN4zenv9serialize6BufferC1ERKS1_", "_ZN4zenv9serialize6BufferaSERKS1_"):
        assert getattr(lib, name)


# ---- Views of archives ------------------------------------------------------

def test_views_keep_their_archive_alive():
    ar = pyzenv.BinaryOutputArchive()
    view = ar.write(pyzenv.Point2i(1, 2))
    del ar
    gc.collect()
    view.write(pyzenv.Point2i(3, 4))
    assert view.pop_buffer().byte_size() == 16


def test_and_assignment_keeps_the_archive():
    ar = pyzenv.BinaryOutputArchive()
    ar &= pyzenv.Point2i(1, 2)
    ar &= pyzenv.Point2i(3, 4)
    gc.collect()
    ia = pyzenv.BinaryInputArchive(ar.pop_buffer())
    p, q = pyzenv.Point2i(), pyzenv.Point2i()
    ia &= p
    ia &= q
    gc.collect()
    assert (p.x, p.y, q.x, q.y) == (1, 2, 3, 4) and ia.byte_size() == 0


def test_deleting_a_view_frees_nothing():
    ar = pyzenv.BinaryOutputArchive()
    view = ar.write("ab", 2)
    assert z.delete_BinaryOutputArchive(view) is None
    with pytest.raises(TypeError):
        view.write("ab", 2)
    ar.write("cd", 2)
    assert to_bytes(ar.pop_buffer()) == b"abcd"


def test_deleting_the_owner_under_a_live_view():
    ar = pyzenv.BinaryInputArchive("abcd", 4)
    view = ar.read("xx", 1)
    z.delete_BinaryInputArchive(ar)
    with pytest.raises(TypeError):
        ar.byte_size()
    assert view.byte_size() == 3
    del view
    gc.collect()


def test_views_across_a_subprocess_stay_sound():
    rc, out, err = run_python(
        "import gc, pyzenv\n"
        "views = []\n"
        "for i in range(200):\n"
        "    ar = pyzenv.BinaryOutputArchive()\n"
        "    views.append(ar & pyzenv.Point2i(i, i))\n"
        "    ar &= pyzenv.Point2i(i, 0)\n"
        "del ar\n"
        "gc.collect()\n"
        "print(sum(v.pop_buffer().byte_size() for v in views))\n")
    assert (rc, out, err) == (0, "3200\n", "")


def available_memory():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


@pytest.mark.skipif(available_memory() < 12 << 30, reason="needs about 8 GiB of free memory")
def test_a_text_of_2_31_bytes_comes_back_as_a_pointer_that_keeps_its_buffer():
    rc, out, err = run_python(
        "import gc, pyzenv\n"
        "n = 2**31 + 1\n"
        "s = 'a' * n\n"
        "b = pyzenv.Buffer(s, n)\n"
        "del s\n"
        "p = b.data()\n"
        "print(type(p).__name__)\n"
        "b.append('b', 1)\n"  # the bytes move: the pointer lets go of them
        "try:\n"
        "    pyzenv.Buffer(p, 1)\n"
        "except ValueError:\n"
        "    print('cleared')\n"
        "p = b.data()\n"
        "del b\n"
        "gc.collect()\n"
        "print(pyzenv.Buffer(p, 3).data())\n"  # the pointer keeps its buffer alive
        "try:\n"
        "    pyzenv.Buffer(p, n + 2)\n"
        "except ValueError:\n"
        "    print('refused')\n")
    assert (rc, err) == (0, "") and out.splitlines() == ["SwigPyObject", "cleared", "aaa", "refused"]


def test_a_view_of_a_deleted_view_keeps_the_archive():
    rc, out, err = run_python(
        "import gc, _pyzenv as z, pyzenv\n"
        "ar = pyzenv.BinaryOutputArchive()\n"
        "first = ar.write('ab', 2)\n"
        "second = first.write('cd', 2)\n"
        "z.delete_BinaryOutputArchive(first)\n"  # a view: frees nothing, clears first
        "del ar, first\n"
        "gc.collect()\n"
        "print(second.pop_buffer().byte_size())\n")
    assert (rc, out, err) == (0, "4\n", "")
