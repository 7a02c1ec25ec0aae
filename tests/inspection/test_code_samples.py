"""The shared code samples beside the clone (photos and generated symbols no
one here made; ZN_CODE_SAMPLES names another folder), inverted (light codes
on dark) and at a third of their contrast, read with each folder's one
symbology. Every image zxing-cpp's own search reads (it tries inverted
images by default), ours reads too, and nothing reads as another text. The
samples as they are belong to the benchmarks' gate."""
import glob
import os

import numpy as np
import pytest
import zxingcpp

from tests.inspection.code_damage import KINDS, SAMPLES, gray_pixels, normal, ours

CHANGES = {"inverted": lambda a: 255 - a, "low contrast": lambda a: (a * 0.35 + 90).astype(np.uint8)}
FOLDERS = sorted(os.path.basename(d) for d in glob.glob(os.path.join(SAMPLES, "*"))
                 if os.path.isdir(d) and os.path.basename(d).split("-")[0] in KINDS)


@pytest.mark.skipif(not FOLDERS, reason="no code samples beside the project")
@pytest.mark.parametrize("change", sorted(CHANGES))
@pytest.mark.parametrize("folder", FOLDERS)
def test_changed_samples_read_as_the_peer_reads_them(folder, change):
    kind = folder.split("-")[0]
    missed, misread = [], []
    for path in sorted(glob.glob(os.path.join(SAMPLES, folder, "*.*"))):
        if os.path.splitext(path)[1].lower() not in (".png", ".jpg", ".jpeg"):
            continue
        with open(os.path.splitext(path)[0] + ".txt", "rb") as f:
            want = normal(f.read().decode("utf-8", "surrogateescape"), kind)
        img = np.ascontiguousarray(CHANGES[change](gray_pixels(path)))
        found = [normal(t, kind) for t in ours(img, kind)]
        peer = [normal(b.text, kind) for b in zxingcpp.read_barcodes(img, formats=KINDS[kind][0],
                                                                     text_mode=zxingcpp.TextMode.Plain)]
        misread += [os.path.basename(path)] if any(t != want and t not in peer for t in found) else []
        missed += [os.path.basename(path)] if want in peer and want not in found else []
    assert not misread and not missed, (misread, missed)
