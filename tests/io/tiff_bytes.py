"""TIFF files written byte by byte, for pages no writer at hand makes: one
little-endian page with the tags given and its strips or tiles; the first
page's tags of a classic file (either byte order) changed in place; LZW
and PackBits streams of a block repeated many times, without the block's
bytes ever being held that many times; JPEG frames in several scans, and
JBIG streams (libjbig's encoder, which no peer at hand wraps)."""
import ctypes
import struct

import imagecodecs
import numpy as np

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


def lzw_codes(stream):
    """[(code, width)] of a TIFF LZW stream up to its end code: 9 to 12
    bits, the first the highest, one bit wider one code before the table
    needs it."""
    bits = np.unpackbits(np.frombuffer(stream, np.uint8)).astype(np.int64)
    codes, at, width, free, first = [], 0, 9, 258, True
    while True:
        code = int(bits[at:at + width] @ (1 << np.arange(width - 1, -1, -1)))
        codes.append((code, width))
        at += width
        if code == 257:
            return codes
        if code == 256:
            width, free, first = 9, 258, True
            continue
        if not first:
            free += 1
            width = min(12, (free + 1).bit_length())
        first = False


def lzw_pack(codes, widths):
    """The bytes of the codes, each in its width, the first bit the highest."""
    codes = np.asarray(codes, np.uint16)
    widths = np.asarray(widths, np.uint8)
    bits = ((codes[:, None] >> np.arange(11, -1, -1, dtype=np.uint16)) & 1).astype(np.uint8)
    return np.packbits(bits[np.arange(12) >= 12 - widths[:, None]]).tobytes()


def lzw_repeated(block, times):
    """An LZW stream of `block` repeated `times` times: imagecodecs' codes
    of one block, the table cleared before each."""
    codes = lzw_codes(imagecodecs.lzw_encode(block))
    body, end = np.array(codes[1:-1]).reshape(-1, 2), codes[-1][1]
    once = np.concatenate([[[256, end]], body])
    seq = np.concatenate([[[256, 9]], body, np.tile(once, (times - 1, 1)), [[257, end]]])
    return lzw_pack(seq[:, 0], seq[:, 1])


def packbits_repeated(block, times):
    """A PackBits stream of `block` repeated `times` times."""
    return imagecodecs.packbits_encode(block) * times


def jpeg_scans(width, height, components, interleaved=False, data=True):
    """A baseline JPEG frame of width x height whose scans hold one
    component each (or, interleaved, all in one), every coefficient 0 (a
    flat 128), under tables of one code each; without data, its scans are
    empty."""
    def segment(marker, body):
        return struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body
    out = b"\xff\xd8" + segment(0xDB, b"\x00" + b"\x01" * 64)
    # Huffman tables of one 1-bit code: DC difference 0, AC end of block.
    out += segment(0xC4, b"\x00" + bytes([1] + [0] * 15) + b"\x00")
    out += segment(0xC4, b"\x10" + bytes([1] + [0] * 15) + b"\x00")
    out += segment(0xC0, struct.pack(">BHHB", 8, height, width, components) +
                   b"".join(bytes([c + 1, 0x11, 0]) for c in range(components)))
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    scans = [list(range(components))] if interleaved else [[c] for c in range(components)]
    for scan in scans:
        out += segment(0xDA, bytes([len(scan)]) + b"".join(bytes([c + 1, 0]) for c in scan) + bytes([0, 63, 0]))
        if data:
            bits = 2 * blocks * len(scan)
            out += bytes(bits // 8) + (bytes([0xFF >> (bits % 8)]) if bits % 8 else b"")
    return out + b"\xff\xd9"


def jbig_stream(bits):
    """The JBIG stream (a bi-level image entity) libjbig's encoder writes
    for the rows of bits (True black)."""
    lib = ctypes.CDLL("libjbig.so.0")
    out = []
    sink_type = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_ubyte), ctypes.c_size_t, ctypes.c_void_p)
    sink = sink_type(lambda start, n, _: out.append(ctypes.string_at(start, n)))
    rows = np.packbits(bits.astype(np.uint8), axis=1)
    plane = ctypes.create_string_buffer(rows.tobytes(), rows.size)
    planes = (ctypes.c_char_p * 1)(ctypes.cast(plane, ctypes.c_char_p))
    state = ctypes.create_string_buffer(1 << 16)  # more than the encoder's state takes
    lib.jbg_enc_init.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_void_p,
                                 sink_type, ctypes.c_void_p]
    lib.jbg_enc_out.argtypes = lib.jbg_enc_free.argtypes = [ctypes.c_void_p]
    lib.jbg_enc_init(state, bits.shape[1], bits.shape[0], 1, planes, sink, None)
    lib.jbg_enc_out(state)
    lib.jbg_enc_free(state)
    return b"".join(out)


def reversed_bits(data):
    """The bytes with the bits of each in the other order."""
    return data.translate(bytes(int("{:08b}".format(v)[::-1], 2) for v in range(256)))
