"""Large calls under an address-space limit, each in its own interpreter:
every one gives its result or MemoryError, on one library thread and on
eight, and none ends the process (the first exception a thread throws
needs memory of its own: glibc ends the process when it cannot have it).
An LZMA page whose decoders' dictionaries do not all fit at once decodes
alike on one thread and on eight."""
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
