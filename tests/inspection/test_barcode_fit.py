"""EAN and UPC texts judged by how their ideal bars fit the code: a bar drawn
down a symbol (all its height, or the top half or more) turns its digits
into another valid text on the lines that cross it, which is never
reported, and a symbol whose own text the lines still read past such a bar
is read; soft codes of 1.5 to 2.5 pixels per module that only a row or two
decode are read as zxing-cpp reads them; a text whose bars fit the lines
only blurred past a module is not taken to fit them; print-like codes whose
rows alias into another text are not read as it; the reader of the seven
1-D types reads EAN-13 and UPC-A photographs as their own text."""
import os

import numpy as np
import pytest

import pyzenv
from tests.inspection import code_damage as cd
from tests.inspection.code_scenes import code_scene, peer_read, printed, read, to_u8


def bar_drawn(img, at, share, dark, top=1.0):
    """A dark or light bar `share` of the width wide down the image at `at` of
    its width, over the top `top` of its height."""
    out = img.astype(float)
    h, w = out.shape
    bw = max(1, int(round(share * w)))
    x0 = int(round(at * w - bw / 2))
    out[:int(round(top * h)), x0:x0 + bw] = 25.0 if dark else 225.0
    return to_u8(out)


# (symbology, text, module, blur, where, dark, share, top): a bar down all
# the symbol's height, each line that crosses it reading another valid
# text; over its top part only, the untouched rows read its own text (the
# peer's search reads that one, or another text too).
BARS = [("UPCE", "01234565", 2, 0.8, 0.52, True, 0.04, 1.0), ("UPCE", "01234565", 2, 0.8, 0.64, False, 0.04, 1.0),
        ("EAN13", "5901234123457", 1.5, 0, 0.64, True, 0.03, 1.0), ("EAN13", "5901234123457", 2.5, 0, 0.3, False, 0.02, 1.0),
        ("EAN13", "5901234123457", 4, 0.8, 0.36, False, 0.04, 1.0), ("UPCA", "036000291452", 2.5, 0, 0.36, True, 0.03, 1.0),
        ("UPCE", "01234565", 1.5, 0.5, 0.63, False, 0.03, 0.7), ("EAN8", "96385074", 2, 0, 0.27, False, 0.04, 0.6),
        ("EAN8", "96385074", 2, 0.5, 0.45, False, 0.02, 0.5)]


@pytest.mark.parametrize("fmt,text,module,blur,at,dark,share,top", BARS)
def test_a_bar_drawn_down_a_symbol_is_not_read_as_another_text(fmt, text, module, blur, at, dark, share, top):
    img = bar_drawn(code_scene(fmt, module, text=text, blur=blur), at, share, dark, top)
    found = read(img, fmt)
    assert set(found) <= {text}
    if top < 1:
        assert found == [text]


# (symbology, text, module, blur, angle, tilt, where, dark, share): a bar
# down all the height of a turned or tilted symbol, over its middle guard
# and the digits beside it, which the lines that meet it off its middle
# still read as the symbol's text (the peer's too); no other text fits the
# bars beside it.
COVERED = [("UPCA", "036000291452", 2, 0.8, 3, 0, 0.53, True, 0.02),
           ("UPCA", "036000291452", 2.5, 0, 3, 15, 0.56, False, 0.02),
           ("EAN13", "5901234123457", 1.5, 0, 3, 0, 0.47, True, 0.02),
           ("EAN13", "5901234123457", 2.5, 0.8, 0, 30, 0.56, False, 0.02)]


@pytest.mark.parametrize("fmt,text,module,blur,angle,tilt,at,dark,share", COVERED)
def test_a_symbol_read_past_a_bar_drawn_down_it(fmt, text, module, blur, angle, tilt, at, dark, share):
    img = bar_drawn(code_scene(fmt, module, text=text, blur=blur, angle=angle, tilt=tilt), at, share, dark)
    kind = fmt.lower()
    assert cd.normal(text, kind) in [cd.normal(t, kind) for t in peer_read(img, fmt)]
    assert read(img, fmt) == [text]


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


# A print-like UPC-E photograph turned so that one scan line reads another
# valid text, which the mean of all the lines (smeared across the turned
# bars) fits within a tenth of the contrast, but only under a blur of
# nearly three modules, where any text's bars fit alike; the peer reads the
# symbol's own text, and so does ours.
def test_a_text_that_fits_only_blurred_past_a_module_is_not_read():
    img, text = printed("UPCE", 5029)
    turned = cd.turned(img, 148.29)
    want = cd.normal(text, "upce")
    assert want in [cd.normal(t, "upce") for t in peer_read(turned, "UPCE")]
    assert [cd.normal(t, "upce") for t in read(turned, "UPCE")] == [want]


# Print-like photographs whose modules, a pixel and a bit wide, alias on the
# image rows into another valid text that several rows, or most of them,
# agree on (the peer's text too); the finer samplings of those rows read
# the symbol's own text, whose bars fit the rows clearly better, or no line
# reads it but the wrong text's own fitted grid does (an EAN-13 read as a
# UPC-A by the seven-type reader among them): (symbology, k, bar drawn down
# it: where, share, dark, top; read with all seven types).
ALIASED = [("UPCE", 31196, None, False), ("UPCE", 33317, None, False), ("UPCA", 33054, None, False),
           ("UPCE", 5012, (0.6, 0.03, False, 0.62), False), ("EAN13", 41455, None, False),
           ("EAN13", 41805, None, False), ("EAN13", 41239, None, True), ("UPCE", 72738, None, False)]


@pytest.mark.parametrize("fmt,k,bar,seven", ALIASED, ids=["%s-%d" % c[:2] for c in ALIASED])
def test_print_like_codes_whose_rows_alias_into_another_text(fmt, k, bar, seven):
    img, text = printed(fmt, k)
    if bar:
        img = cd.bar_drawn(img, *bar)
    want = cd.normal(text, fmt.lower())
    got = [t for _, t in read_seven(img)] if seven else read(img, fmt)
    assert set(cd.normal(t, fmt.lower()) for t in got) <= {want}


# Softly printed photographs on which a few rows read another valid text:
# no text's bars fit its lines closely (blurred past a module), but only
# the symbol's own text, read on more than twice as many rows, keeps its
# module grid; the peer reads it, and so does ours, alone and with all
# seven types.
SOFT_PRINTED = [("EAN13", 41033)]


@pytest.mark.parametrize("fmt,k", SOFT_PRINTED, ids=["%s-%d" % c for c in SOFT_PRINTED])
def test_print_like_codes_read_where_only_their_own_grid_holds(fmt, k):
    img, text = printed(fmt, k)
    want = cd.normal(text, fmt.lower())
    assert want in [cd.normal(t, fmt.lower()) for t in peer_read(img, fmt)]
    assert [cd.normal(t, fmt.lower()) for t in read(img, fmt)] == [want]
    assert [cd.normal(t, fmt.lower()) for _, t in read_seven(img)] == [want]


def read_seven(img):
    rd = pyzenv.BarcodeReader()
    out = pyzenv.ZnBarcodeResultVec()
    rd.detect_and_decode(pyzenv.from_numpy(np.ascontiguousarray(img)), out, False)
    return [(r.barcode_type, r.code_string) for r in out]


@pytest.mark.parametrize("case", SOFT[:6], ids=[str(c[-1]) for c in SOFT[:6]])
def test_the_seven_type_reader_reads_soft_photographs_as_their_own_symbology(case):
    fmt, text = case[:2]
    want = {"EAN13": pyzenv.kBarTypeEAN13, "UPCA": pyzenv.kBarTypeUPCA}[fmt]
    assert read_seven(soft(*case)) == [(want, text)]


# A bar drawn down a UPC-E photograph turns it into other UPC-E texts on
# every line: the seven-type reader reads the symbol's own text or nothing.
SAMPLE_BARS = [("upce-2", "24.png", 0.5, True, 0.02, 1.0), ("upce-2", "24.png", 0.6, False, 0.03, 1.0)]


@pytest.mark.skipif(not os.path.isdir(cd.SAMPLES), reason="no code samples beside the project")
@pytest.mark.parametrize("folder,name,at,dark,share,top", SAMPLE_BARS)
def test_the_seven_type_reader_on_photographs_with_a_bar_drawn_down(folder, name, at, dark, share, top):
    img, want = [(i, w) for f, n, i, w in cd.samples() if (f, n) == (folder, name)][0]
    found = [cd.normal(t, "upce") for _, t in read_seven(cd.bar_drawn(img, at, share, dark, top))]
    assert set(found) <= {want}
