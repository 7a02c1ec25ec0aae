"""EAN and UPC texts judged by how their ideal bars fit the code: a bar drawn
down a symbol (all its height, or the top half or more) turns its digits
into another valid text on the lines that cross it, which is never
reported; soft codes of 1.5 to 2.5 pixels per module that only a row or two
decode are read as zxing-cpp reads them; the reader of the seven 1-D types
reads EAN-13 and UPC-A photographs as their own text."""
import numpy as np
import pytest

import pyzenv
from tests.inspection import code_damage as cd
from tests.inspection.code_scenes import code_scene, peer_read, read, to_u8


def bar_drawn(img, at, share, dark, top=1.0):
    """A dark or light bar `share` of the width wide down the image at `at` of
    its width, over the top `top` of its height."""
    out = img.astype(float)
    h, w = out.shape
    bw = max(1, int(round(share * w)))
    x0 = int(round(at * w - bw / 2))
    out[:int(round(top * h)), x0:x0 + bw] = 25.0 if dark else 225.0
    return to_u8(out)


# (symbology, text, module, blur, where, dark, share): each reads as another
# valid text on every line that crosses the bar.
BARS = [("UPCE", "01234565", 2, 0.8, 0.5, True, 0.02), ("UPCE", "01234565", 2, 0.8, 0.52, True, 0.04),
        ("UPCE", "01234565", 2, 0.8, 0.64, False, 0.04), ("EAN13", "5901234123457", 1.5, 0, 0.36, False, 0.03),
        ("EAN13", "5901234123457", 1.5, 0, 0.64, True, 0.03), ("EAN13", "5901234123457", 2.5, 0, 0.3, False, 0.02),
        ("EAN13", "5901234123457", 4, 0.8, 0.36, False, 0.04), ("UPCA", "036000291452", 2.5, 0, 0.36, True, 0.03)]


@pytest.mark.parametrize("top", [1.0, 0.5, 0.7])
@pytest.mark.parametrize("fmt,text,module,blur,at,dark,share", BARS)
def test_a_bar_drawn_down_a_symbol_is_not_read_as_another_text(fmt, text, module, blur, at, dark, share, top):
    img = bar_drawn(code_scene(fmt, module, text=text, blur=blur), at, share, dark, top)
    assert set(read(img, fmt)) <= {text}


def soft(fmt, text, module, blur, noise, tilt, axis, angle, uneven, jpeg, seed):
    """A soft code in a square scene: noisy, light falling across it, seen
    tilted, turned; saved as JPEG of that quality (None: not)."""
    side = int(140 * module) + 30
    img = code_scene(fmt, module, text=text, blur=blur, noise=noise, tilt=tilt, tilt_axis=axis, angle=angle,
                     uneven=uneven, seed=seed, size=(side, side))
    return cd.jpeg(img, jpeg) if jpeg else img


# Soft codes that only a row or two of the image decode (all to their text,
# no row to another one), each as zxing-cpp reads it.
SOFT = [("UPCA", "036000291452", 1.98, 1.2, 3.2, 6.0, 1, 86.4, 0.36, 29, 179),
        ("UPCA", "023942431015", 2.33, 1.38, 5.2, 0, 0, 0.6, 0.5, None, 267),
        ("EAN13", "5901234123457", 1.5, 0.92, 5.9, 0, 0, -2.9, 0.17, None, 398),
        ("UPCA", "023942431015", 1.68, 0.99, 3.9, 0, 1, 266.3, 0.18, None, 573),
        ("UPCA", "036000291452", 1.43, 0.78, 4.4, 14.4, 0, 92.3, 0.06, 51, 675),
        ("UPCA", "023942431015", 1.42, 0.77, 4.2, 26.9, 0, 2.7, 0.47, 36, 727),
        ("UPCA", "023942431015", 2.15, 1.27, 4.0, 0, 1, 178.3, 0.36, 65, 763),
        ("EAN13", "5901234123457", 1.69, 0.85, 3.5, 20.9, 1, 180.3, 0.34, None, 904),
        ("EAN13", "9780441014989", 2.26, 1.37, 3.7, 0, 1, 266.5, 0.39, None, 982),
        ("UPCA", "036000291452", 1.66, 0.98, 4.8, 24.4, 0, 0.4, 0.45, 47, 1023),
        ("EAN13", "5901234123457", 1.85, 1.08, 5.0, 0, 0, 180.3, 0.44, 30, 1190),
        ("EAN13", "5901234123457", 1.69, 1.02, 1.2, 0, 1, 182.8, 0.38, None, 1360)]


@pytest.mark.parametrize("case", SOFT, ids=[str(c[-1]) for c in SOFT])
def test_soft_codes_read_on_a_few_rows(case):
    fmt, text = case[:2]
    img = soft(*case)
    kind = "ean13" if fmt == "EAN13" else "upca"
    assert cd.normal(text, kind) in [cd.normal(t, kind) for t in peer_read(img, fmt)]
    assert [cd.normal(t, kind) for t in read(img, fmt)] == [cd.normal(text, kind)]


def read_seven(img):
    rd = pyzenv.BarcodeReader()
    out = pyzenv.ZnBarcodeResultVec()
    rd.detect_and_decode(pyzenv.from_numpy(np.ascontiguousarray(img)), out, False)
    return [(r.barcode_type, r.code_string) for r in out]
