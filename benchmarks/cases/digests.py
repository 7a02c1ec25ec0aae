"""Digests: MD5, SHA-1, SHA-256, SHA3-256 and SHA3-512 of 64 bytes, 64 KiB
and 64 MiB, against hashlib on the same bytes (the digest texts must be
equal). Goal: at most 1.2x hashlib from 64 KiB up, 1.1x for SHA-1 and
SHA-256; the 64-byte rows show the cost of a call.

SHA-1 and SHA-256 run through OpenSSL's libcrypto on both sides, which
takes the processor's SHA instructions where it has them and vector code
where not. Their rows name the processor and whether its SHA instructions
were used; OpenSSL's capability mask measures the other path on a
processor that has them, for both sides at once:
OPENSSL_ia32cap=":~0x20000000" benchmarks/run.py --area digests."""
import hashlib
import os

from case import Case

# The SHA bit of the capability mask's second word (CPUID leaf 7, EBX).
SHA_BIT = 1 << 29


def processor():
    """(model, whether it has the SHA instructions) from /proc/cpuinfo."""
    model, sha = "", None
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key.strip() == "model name" and not model:
                    model = value.strip()
                elif key.strip() == "flags" and sha is None:
                    sha = "sha_ni" in value.split()
    except OSError:
        pass
    return model or "an unknown processor", sha


def sha_masked():
    """Whether OPENSSL_ia32cap takes the SHA instructions away: its second
    word ANDed with a ~mask, or given without them."""
    word = os.environ.get("OPENSSL_ia32cap", "").partition(":")[2].strip()
    if not word:
        return False
    try:
        if word.startswith("~"):
            return bool(int(word[1:], 0) & SHA_BIT)
        return not int(word, 0) & SHA_BIT
    except ValueError:
        return False


def sha_path():
    model, sha = processor()
    if sha is None:
        return "%s" % model
    if not sha:
        return "%s, no SHA instructions" % model
    return "%s, SHA instructions %s" % (model, "masked" if sha_masked() else "used")


def cases():
    import pyzenv

    path = sha_path()
    kinds = [("MD5", pyzenv.MD5, hashlib.md5, 1.2),
             ("SHA-1 (%s)" % path, pyzenv.SHA1, hashlib.sha1, 1.1),
             ("SHA-256 (%s)" % path, pyzenv.SHA256, hashlib.sha256, 1.1),
             ("SHA3-256", lambda: pyzenv.SHA3(256), hashlib.sha3_256, 1.2),
             ("SHA3-512", lambda: pyzenv.SHA3(512), hashlib.sha3_512, 1.2)]
    rows = []
    for size, n in (("64 bytes", 64), ("64 KiB", 64 << 10), ("64 MiB", 64 << 20)):
        text = "".join(chr(33 + i % 90) for i in range(min(n, 4096))) * max(1, n // 4096)
        text = text[:n]
        data = text.encode()
        for name, make, peer, goal in kinds:
            d = make()
            rows.append(Case("digests", name, lambda d=d, t=text, n=n: d(t, n),
                             lambda p=peer, b=data: p(b).hexdigest(), "hashlib", size=size,
                             goal=None if n == 64 else goal))
    return rows
