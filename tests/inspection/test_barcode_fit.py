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
SOFT = [("UPCA", "023942431015", 2.57, 1.55, 4.6, 7.1, 0, 268.7, 0.37, None, 75),
        ("UPCA", "036000291452", 1.76, 1.09, 2.9, 7.0, 0, 86.6, 0.45, None, 123),
        ("UPCA", "036000291452", 1.6, 0.93, 4.7, 18.8, 0, 266.9, 0.49, None, 189),
        ("UPCA", "036000291452", 2.11, 1.27, 3.5, 33.3, 0, 179.1, 0.48, 26, 233),
        ("EAN13", "9780441014989", 1.65, 0.96, 5.2, 0, 1, -2.7, 0.28, 49, 242),
        ("UPCA", "036000291452", 2.1, 1.29, 2.5, 15.8, 1, 1.5, 0.47, None, 243),
        ("UPCA", "023942431015", 1.76, 1.02, 2.3, 0, 1, 93.7, 0.36, 51, 371),
        ("UPCA", "023942431015", 1.58, 0.94, 4.9, 0, 1, -3.6, 0.42, None, 533),
        ("UPCA", "023942431015", 1.65, 0.98, 5.7, 0, 0, 176.0, 0.4, None, 551),
        ("UPCA", "023942431015", 2.06, 1.23, 4.6, 0, 0, 183.2, 0.47, 17, 657),
        ("UPCA", "023942431015", 2.09, 1.18, 4.8, 14.9, 1, 270.3, 0.26, None, 915),
        ("UPCA", "023942431015", 2.15, 1.3, 1.6, 0, 1, 267.6, 0.32, 37, 939),
        ("UPCA", "036000291452", 1.66, 0.98, 4.8, 24.4, 0, 0.4, 0.45, 47, 1023),
        ("UPCA", "036000291452", 2.31, 1.41, 2.0, 13.1, 0, 90.9, 0.45, None, 1175),
        ("UPCA", "023942431015", 1.87, 1.13, 2.8, 0.6, 1, 177.5, 0.42, 64, 1449)]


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
