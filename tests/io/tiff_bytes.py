"""TIFF files written byte by byte, for pages no writer at hand makes: one
little-endian page with the tags given and its strips or tiles; and the
first page's tags of a classic file (either byte order) changed in place."""
import struct

SHORT, LONG = 3, 4


def tiff_file(width, height, tags, blocks, tile=None):
    """The bytes of a page: tags {tag: (SHORT or LONG, [values])}; blocks
    the strips (of the rows tag 278 gives, else all rows) or, with tile =
    (width, height), the tiles, each plane's after the previous plane's. The
    size, the blocks' offsets and byte counts are added."""
    tags = dict(tags)
    tags[256], tags[257] = (LONG, [width]), (LONG, [height])
    offsets, data = [], b""
    for block in blocks:
        offsets.append(8 + len(data))
        data += block + b"\0" * (len(block) & 1)
    if tile:
        tags[322], tags[323] = (LONG, [tile[0]]), (LONG, [tile[1]])
        tags[324], tags[325] = (LONG, offsets), (LONG, [len(b) for b in blocks])
    else:
        tags.setdefault(278, (LONG, [height]))
        tags[273], tags[279] = (LONG, offsets), (LONG, [len(b) for b in blocks])
    ifd = 8 + len(data)
    spill = ifd + 2 + 12 * len(tags) + 4
    entries, extra = [], b""
    for tag in sorted(tags):
        typ, values = tags[tag]
        body = struct.pack("<%d%s" % (len(values), "H" if typ == SHORT else "I"), *values)
        if len(body) <= 4:
            entries.append(struct.pack("<HHI", tag, typ, len(values)) + body.ljust(4, b"\0"))
        else:
            entries.append(struct.pack("<HHII", tag, typ, len(values), spill + len(extra)))
            extra += body + b"\0" * (len(body) & 1)
    return b"II*\0" + struct.pack("<I", ifd) + data + struct.pack("<H", len(tags)) + b"".join(entries) + \
        b"\0\0\0\0" + extra


def _entry(data, tag):
    """The offset of the first page's entry of `tag` and the byte order."""
    order = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(order + "I", data[4:8])[0]
    for i in range(struct.unpack(order + "H", data[ifd:ifd + 2])[0]):
        e = ifd + 2 + 12 * i
        if struct.unpack(order + "H", data[e:e + 2])[0] == tag:
            return e, order
    raise KeyError(tag)


def with_tag(data, tag, value):
    """The file with tag `tag` (a SHORT or LONG in place) set to value."""
    e, order = _entry(data, tag)
    b = bytearray(data)
    short = struct.unpack(order + "H", b[e + 2:e + 4])[0] == SHORT
    b[e + 8:e + 12] = struct.pack(order + "H", value) + b"\0\0" if short else struct.pack(order + "I", value)
    return bytes(b)


def with_long(data, tag, value):
    """The file with tag `tag` made one LONG of value."""
    e, order = _entry(data, tag)
    b = bytearray(data)
    b[e + 2:e + 12] = struct.pack(order + "HII", LONG, 1, value)
    return bytes(b)


def with_count(data, tag, count):
    """The file with tag `tag` claiming count values."""
    e, order = _entry(data, tag)
    b = bytearray(data)
    b[e + 4:e + 8] = struct.pack(order + "I", count)
    return bytes(b)
