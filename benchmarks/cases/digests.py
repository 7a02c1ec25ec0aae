"""Digests: MD5, SHA-1, SHA-256, SHA3-256 and SHA3-512 of 64 bytes, 64 KiB
and 64 MiB, against hashlib on the same bytes (the digest texts must be
equal). Goal: at most 1.2x hashlib from 64 KiB up; the 64-byte rows show the
cost of a call."""
import hashlib

from case import Case


def cases():
    import pyzenv

    kinds = [("MD5", pyzenv.MD5, hashlib.md5), ("SHA-1", pyzenv.SHA1, hashlib.sha1),
             ("SHA-256", pyzenv.SHA256, hashlib.sha256), ("SHA3-256", lambda: pyzenv.SHA3(256), hashlib.sha3_256),
             ("SHA3-512", lambda: pyzenv.SHA3(512), hashlib.sha3_512)]
    rows = []
    for size, n in (("64 bytes", 64), ("64 KiB", 64 << 10), ("64 MiB", 64 << 20)):
        text = "".join(chr(33 + i % 90) for i in range(min(n, 4096))) * max(1, n // 4096)
        text = text[:n]
        data = text.encode()
        for name, make, peer in kinds:
            d = make()
            rows.append(Case("digests", name, lambda d=d, t=text, n=n: d(t, n),
                             lambda p=peer, b=data: p(b).hexdigest(), "hashlib", size=size,
                             goal=None if n == 64 else 1.2))
    return rows
