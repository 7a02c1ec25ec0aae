"""Bytes in and out of Buffers through the archives themselves: a geometry
Point2i record is exactly 8 bytes (two int32, no version), so any bytes can
be written as such records and read back as them."""
import struct

import pyzenv


def to_bytes(buf):
    """The bytes of a Buffer."""
    n = buf.byte_size()
    ia = pyzenv.BinaryInputArchive(buf)
    p = pyzenv.Point2i()
    out = bytearray()
    for _ in range(n // 8):
        ia.read(p)
        out += struct.pack("<ii", p.x, p.y)
    rest = n % 8
    if rest:
        tail = pyzenv.Buffer()
        ia.read(tail, rest)
        tail.append("\0" * (8 - rest), 8 - rest)
        pyzenv.BinaryInputArchive(tail).read(p)
        out += struct.pack("<ii", p.x, p.y)[:rest]
    return bytes(out)


def buffer_of(data):
    """A Buffer holding exactly the bytes given."""
    data = bytes(data)
    padded = data + b"\0" * (-len(data) % 8)
    ar = pyzenv.BinaryOutputArchive()
    for x, y in struct.iter_unpack("<ii", padded):
        ar.write(pyzenv.Point2i(x, y))
    ia = pyzenv.BinaryInputArchive(ar.pop_buffer())
    out = pyzenv.Buffer()
    ia.read(out, len(data))
    return out


def written(*objects):
    """The bytes a new output archive holds after writing the objects."""
    ar = pyzenv.BinaryOutputArchive()
    for obj in objects:
        ar.write(obj)
    return to_bytes(ar.pop_buffer())


def reader(data):
    """An input archive over the bytes given."""
    return pyzenv.BinaryInputArchive(buffer_of(data))
