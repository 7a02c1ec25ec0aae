"""Large calls under an address-space limit, each in its own interpreter:
every one gives its result or MemoryError, on one library thread and on
eight, and none ends the process (the first exception a thread throws
needs memory of its own: glibc ends the process when it cannot have it).
An LZMA page whose decoders' dictionaries do not all fit at once decodes
alike on one thread and on eight. A by-value result whose copy into its new
proxy meets the cap gives MemoryError as well, and the next call works."""
import hashlib
import lzma

import numpy as np
import pytest
import tifffile
from PIL import Image

from tests.helpers import ROOT, run_python, sanitized
from tests.io.tiff_bytes import SHORT, tiff_file

pytestmark = pytest.mark.skipif(sanitized(), reason="the sanitizer's shadow memory takes the address space")

# The inputs are made first; then the address space is capped at what the
# process has plus `margin` MiB, and the call is made. The pool's workers of
# the region case start before the cap, and first throw under it.
UNDER_LIMIT = r'''
import ctypes, hashlib, resource, sys
sys.path.insert(0, %(root)r)
import numpy as np
import pyzenv
pyzenv.set_thread_num(%(threads)d)
%(setup)s
for line in open("/proc/self/status"):
    if line.startswith("VmSize:"):
        limit = int(line.split()[1]) * 1024 + (%(margin)d << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    out = %(call)s
    answer = "done"
    if isinstance(out, pyzenv.Mat):
        answer = hashlib.sha1(ctypes.string_at(int(out.data), out.total() * out.elem_size())).hexdigest()
except MemoryError:
    answer = "MemoryError"
print(answer)
'''

REGION = '''
a = ((np.random.default_rng(1).random((4000, 4000)) < 0.3) * 255).astype(np.uint8)
region = pyzenv.Region(pyzenv.from_numpy(a), 1, 255)
'''
CODES = '''
a = np.random.default_rng(2).integers(0, 256, (12000, 12000), dtype=np.uint8)
image, decoder = pyzenv.from_numpy(a), pyzenv.QRCodeDecoder()
rings, found = pyzenv.Ring2fVec(), pyzenv.ZnCode2DResultVec()
'''


def lzma_page():
    """A 2048 x 2048 page of 32 strips, each an xz stream of preset 9
    (64 MiB dictionaries), and its samples."""
    a = np.random.default_rng(3).integers(0, 4, (2048, 2048), dtype=np.uint8) * 60
    strips = [lzma.compress(a[y:y + 64].tobytes(), preset=9) for y in range(0, 2048, 64)]
    return tiff_file(2048, 2048, {258: (SHORT, [8]), 259: (SHORT, [34925]), 278: (SHORT, [64])}, strips), a


@pytest.fixture(scope="module")
def large_files(tmp_path_factory):
    d = tmp_path_factory.mktemp("large")
    Image.fromarray(np.zeros((16000, 16000), np.uint8)).save(d / "big.png", compress_level=1)
    tifffile.imwrite(d / "big.tif", np.zeros((16000, 16000), np.uint8), compression="zlib", rowsperstrip=512)
    data, a = lzma_page()
    (d / "lzma.tif").write_bytes(data)
    return d, hashlib.sha1(a.tobytes()).hexdigest()


CALLS = [
    ("region connection of a 4000 x 4000 random image", REGION, "region.connection()", 100),
    ("code reading of a 12000 x 12000 image", CODES, "decoder.execute(image, rings, found)", 100),
    ("a 16000 x 16000 PNG", "", "pyzenv.imread(%(png)r, -1)", 100),
    ("a 16000 x 16000 TIFF", "", "pyzenv.imread(%(tif)r, -1)", 100),
]


@pytest.mark.parametrize("threads", [1, 8])
@pytest.mark.parametrize("name,setup,call,margin", CALLS, ids=[c[0] for c in CALLS])
def test_large_calls_give_their_result_or_memory_error(large_files, threads, name, setup, call, margin):
    d, _ = large_files
    call = call % {"png": str(d / "big.png"), "tif": str(d / "big.tif")}
    rc, out, err = run_python(UNDER_LIMIT % {"root": ROOT, "threads": threads, "setup": setup, "call": call,
                                             "margin": margin})
    assert rc == 0 and err == "", (name, rc, err[-2000:])
    assert out.split() in (["done"], ["MemoryError"]) or len(out.split()[0]) == 40, (name, out)


@pytest.mark.parametrize("threads", [1, 8])
def test_lzma_blocks_decode_alike_whatever_the_thread_count(large_files, threads):
    # 64 MiB dictionaries for 128 KiB strips: eight decoders at once do not
    # fit in 700 MiB more, one does. (Eight workers' stacks and malloc arenas
    # alone reserve up to 576 MiB of address space, so a smaller margin can
    # leave no room for even one dictionary once the workers have run.)
    d, want = large_files
    rc, out, err = run_python(UNDER_LIMIT % {"root": ROOT, "threads": threads, "setup": "",
                                             "call": "pyzenv.imread(%r, -1)" % str(d / "lzma.tif"), "margin": 700})
    assert (rc, err, out.split()) == (0, "", [want])


# By-value results under a cap between what the call's own work needs and
# what its result's copy into the new proxy needs as well: at every margin
# the call gives its result or MemoryError, and the same call made again
# without the cap works.
SQUEEZED = r'''
import resource, sys
sys.path.insert(0, %(root)r)
import numpy as np
import pyzenv
%(setup)s
answers = []
for margin in %(margins)r:
    for line in open("/proc/self/status"):
        if line.startswith("VmSize:"):
            limit = int(line.split()[1]) * 1024 + (margin << 20)
    resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
    try:
        out = %(call)s
        del out
        answers.append("done")
    except MemoryError:
        answers.append("MemoryError")
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    out = %(call)s
    del out
print(" ".join(answers))
'''
STRIP = "b = pyzenv.BlobExc(pyzenv.from_numpy(np.zeros((1, 1 << 20), np.uint8)), 0)"
HIERARCHIES = '''
a = ((np.random.default_rng(4).random((1000, 1000)) < 0.5) * 255).astype(np.uint8)
e = pyzenv.ExtractBlobs()
e.segment_thresh(128)
e.execute(pyzenv.from_numpy(a), pyzenv.Rect2i(pyzenv.Point2i(0, 0), pyzenv.Point2i(999, 999)))
h = e.get_blob_hierarchies()
'''
MARGINS = (8, 16, 24, 32, 36, 40, 48, 64)  # MiB


@pytest.mark.parametrize("setup, call, margins", [
    # (the first call makes the blob's regions; later calls copy them)
    (STRIP + "\nb.get_all_regions()", "b.get_all_regions()", MARGINS),
    (STRIP + "\nb.get_region()", "b.get_region()", MARGINS),
    (STRIP, "b.get_inner_points()", MARGINS),
    (HIERARCHIES, "h.get_contours()", MARGINS[1:]),
], ids=["get_all_regions", "get_region", "get_inner_points", "get_contours"])
def test_by_value_results_copied_under_the_cap_give_memory_error(setup, call, margins):
    rc, out, err = run_python(SQUEEZED % {"root": ROOT, "setup": setup, "call": call, "margins": margins})
    assert rc == 0 and err == "", (rc, err[-2000:])
    answers = out.split()
    assert len(answers) == len(margins) and set(answers) <= {"done", "MemoryError"}, out


# Conversions that meet the cap: a str whose UTF-8 form finds no memory, a
# sequence whose copy does not fit. Both are no wrong type: MemoryError
# reaches the caller, through the plain wrappers and the overload tests
# alike; a str that has no UTF-8 form (a lone surrogate) stays a wrong type.
CONVERTED = r'''
import resource, sys
sys.path.insert(0, %(root)r)
import _pyzenv as m
import pyzenv


class Many:
    """2**28 items, each the same object."""
    def __init__(self, item):
        self.item = item

    def __len__(self):
        return 1 << 28

    def __getitem__(self, i):
        if i >= 1 << 28:
            raise IndexError(i)
        return self.item


s = %(text)s
for line in open("/proc/self/status"):
    if line.startswith("VmSize:"):
        limit = int(line.split()[1]) * 1024 + (32 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
try:
    %(call)s
    print("done")
except BaseException as e:
    print(type(e).__name__)
'''
HUGE_TEXT = '"\\u00e9" * (64 << 20)'   # 64 MiB stored, 128 MiB as UTF-8


TEXT_CALLS = [
    "pyzenv.MD5().add(s, 4)",                               # raw text form
    "pyzenv.Mat(2, 2, 0).to_chars(s, 4)",                   # a Mat's text out
    "pyzenv.Mat().from_chars(s, 1, 1, 0, 1)",               # SWIG's text test, in a dispatcher
]
SEQUENCE_CALLS = [
    "pyzenv.ZNEdgePolarityTypeVec(Many(0))",                # a container's copy of a sequence
    "pyzenv.Point2fVec(Many(pyzenv.Point2f(1, 2)))",
]


@pytest.mark.parametrize("call, text, raised",
                         [(c, HUGE_TEXT, "MemoryError") for c in TEXT_CALLS + SEQUENCE_CALLS] +
                         [(c, '"\\ud800"', "TypeError") for c in TEXT_CALLS])
def test_conversions_out_of_memory_raise_memory_error(call, text, raised):
    rc, out, err = run_python(CONVERTED % {"root": ROOT, "text": text, "call": call})
    assert rc == 0, err[-2000:]
    assert out.split() == [raised]
