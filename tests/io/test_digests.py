"""The message digests against hashlib, their entries and texts."""
import hashlib

import pytest

import _pyzenv as z
import pyzenv

CLASSES = {
    "MD5": (pyzenv.MD5, hashlib.md5),
    "SHA1": (pyzenv.SHA1, hashlib.sha1),
    "SHA256": (pyzenv.SHA256, hashlib.sha256),
    "SHA3": (pyzenv.SHA3, hashlib.sha3_256),
}
SHA3_LENGTHS = {224: hashlib.sha3_224, 256: hashlib.sha3_256, 384: hashlib.sha3_384, 512: hashlib.sha3_512}


def ascii_text(n):
    return "".join(chr(32 + (i * 7) % 95) for i in range(n))


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_digests_match_hashlib_across_block_boundaries(name):
    cls, peer = CLASSES[name]
    for n in list(range(0, 300)) + [1000, 4096, 65537]:
        text = ascii_text(n)
        d = cls()
        d.add(text, n)
        assert d.get_hash() == peer(text.encode()).hexdigest(), n
        assert d(text) == d(text, n) == peer(text.encode()).hexdigest(), n


@pytest.mark.parametrize("bits", sorted(SHA3_LENGTHS))
def test_sha3_lengths(bits):
    d = pyzenv.SHA3(bits)
    d.add("abc", 3)
    assert d.get_hash() == SHA3_LENGTHS[bits](b"abc").hexdigest()
    assert getattr(z, "SHA3_kBits%d" % bits) == bits


@pytest.mark.parametrize("bits", sorted(SHA3_LENGTHS))
def test_sha3_pieces_that_start_and_end_inside_blocks(bits):
    # Whole blocks go through a faster loop than a started block and the
    # tail: pieces of every phase against the rate (72 to 144 bytes).
    text = ascii_text(5000)
    d, at = pyzenv.SHA3(bits), 0
    for n in [1, 71, 72, 73, 143, 144, 145, 300, 0, 7, 1000, 136, 104, 2000]:
        d.add(text[at:at + n], n)
        at += n
        assert d.get_hash() == SHA3_LENGTHS[bits](text[:at].encode()).hexdigest(), at
    assert d(text) == SHA3_LENGTHS[bits](text.encode()).hexdigest()


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_running_digest(name):
    cls, peer = CLASSES[name]
    d = cls()
    for piece in ["ab", "c" * 63, "", "d" * 130]:
        d.add(piece, len(piece))
    whole = ("ab" + "c" * 63 + "d" * 130).encode()
    assert d.get_hash() == d.get_hash() == peer(whole).hexdigest()  # reading changes nothing
    assert d("x") == peer(b"x").hexdigest()  # the argument alone
    assert d.get_hash() == peer(whole).hexdigest()  # the running digest as it was
    d.reset()
    assert d.get_hash() == peer(b"").hexdigest()


def test_raw_data_counts_bytes():
    d = pyzenv.MD5()
    d.add("abc", 4)  # the terminating zero byte too
    assert d.get_hash() == hashlib.md5(b"abc\0").hexdigest()
    d.reset()
    d.add("\u00e9", 1)  # the first of the two UTF-8 bytes
    assert d.get_hash() == hashlib.md5(b"\xc3").hexdigest()
    assert d("a\0b") == hashlib.md5(b"a\0b").hexdigest()
    assert d("a\0b", 1) == hashlib.md5(b"a").hexdigest()
    assert d("", 1) == hashlib.md5(b"\0").hexdigest()
    assert d(None, 0) == hashlib.md5(b"").hexdigest()


@pytest.mark.parametrize("call,exc,text", [
    (lambda: z.MD5_add(pyzenv.MD5(), b"abc", 3), TypeError, "in method 'MD5_add', argument 2 of type 'char const *'"),
    (lambda: z.MD5_add(pyzenv.MD5(), "abc", -1), OverflowError, "in method 'MD5_add', argument 3 of type 'size_t'"),
    (lambda: z.MD5_add(pyzenv.MD5(), "abc", 3.0), TypeError, "in method 'MD5_add', argument 3 of type 'size_t'"),
    (lambda: z.MD5_add(pyzenv.MD5(), "abc", 3, 4), TypeError, "MD5_add expected 3 arguments, got 4"),
    (lambda: z.SHA256_add(pyzenv.MD5(), "abc", 3), TypeError, "in method 'SHA256_add', argument 1 of type 'zenv::hash::SHA256 *'"),
    (lambda: z.MD5_get_hash(pyzenv.SHA1()), TypeError, "in method 'MD5_get_hash', argument 1 of type 'zenv::hash::MD5 *'"),
    (lambda: z.MD5___call__(pyzenv.MD5(), None), ValueError,
     "invalid null reference in method 'MD5___call__', argument 2 of type 'std::string const &'"),
    (lambda: z.MD5_add(pyzenv.MD5(), "abc", 5), ValueError,
     "in method 'MD5_add', argument 2 of type 'char const *': the pointer reaches 4 bytes, the call needs 5"),
    (lambda: z.MD5_add(pyzenv.MD5(), None, 1), ValueError,
     "invalid null reference in method 'MD5_add', argument 2 of type 'char const *'"),
    (lambda: pyzenv.SHA3(100), ValueError, "SHA3: the digest length must be 224, 256, 384 or 512 bits, not 100"),
])
def test_argument_errors(call, exc, text):
    with pytest.raises(exc) as err:
        call()
    assert type(err.value) is exc and str(err.value) == text


def call_text(name):
    return ("Wrong number or type of arguments for overloaded function '%s___call__'.\n  Possible C/C++ prototypes are:\n"
            "    zenv::hash::%s::operator ()(char const *,size_t)\n    zenv::hash::%s::operator ()(std::string const &)\n"
            % (name, name, name))


@pytest.mark.parametrize("name", sorted(CLASSES))
@pytest.mark.parametrize("args", [(), ("abc", -1), (b"abc",), (b"abc", 3), ("abc", 2**64)])
def test_call_refusals_give_the_overload_text(name, args):
    entry = getattr(z, "%s___call__" % name)
    with pytest.raises(TypeError) as err:
        entry(CLASSES[name][0](), *args)
    assert str(err.value) == call_text(name)
    with pytest.raises(TypeError) as err:
        entry(CLASSES[name][0](), "a", 1, 2)
    assert str(err.value) == ("%s___call__ expected at most 3 arguments, got 4\nAdditional information:\n" % name
                              + call_text(name))


@pytest.mark.parametrize("args", [(256.0,), (None,), (2**31,), (1, 2)])
def test_new_sha3_refusals(args):
    text = ("Wrong number or type of arguments for overloaded function 'new_SHA3'.\n  Possible C/C++ prototypes are:\n"
            "    zenv::hash::SHA3::SHA3(zenv::hash::SHA3::Bits)\n    zenv::hash::SHA3::SHA3()\n")
    with pytest.raises(TypeError) as err:
        z.new_SHA3(*args)
    if len(args) == 2:
        text = "new_SHA3 expected at most 1 arguments, got 2\nAdditional information:\n" + text
    assert str(err.value) == text


def test_new_sha3_with_true_asks_for_one_bit():
    with pytest.raises(ValueError, match="not 1$"):
        z.new_SHA3(True)


@pytest.mark.parametrize("name", sorted(CLASSES))
def test_none_and_freed_objects(name):
    assert getattr(z, "delete_%s" % name)(None) is None
    with pytest.raises(TypeError, match="argument 1 of type 'zenv::hash::%s \\*'" % name):
        getattr(z, "%s_get_hash" % name)(None)
    d = CLASSES[name][0]()
    getattr(z, "delete_%s" % name)(d)
    with pytest.raises(TypeError):
        d.get_hash()
    assert getattr(z, "delete_%s" % name)(d) is None
