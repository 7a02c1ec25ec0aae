"""The shared code samples damaged (tests/inspection/code_damage.py; the
whole sweep runs as `python -m tests.inspection.code_damage`): a seeded
slice of it never reads another text, and reads every image the peer reads
for the damages the peer gives no lead on; samples that read as other texts
once; an upright code read a quarter turn round as the peer reads it; bent
labels whose text one of our scan lines and a row or two of the image read
alike; a Micro QR M1 symbol under light from one corner not misread."""
import numpy as np
import pytest

from tests.inspection import code_damage as cd
from tests.inspection.code_scenes import code_scene, peer_read, read

SAMPLES = cd.samples()
BY_NAME = {(folder, name): (img, want) for folder, name, img, want in SAMPLES}
needs_samples = pytest.mark.skipif(not SAMPLES, reason="no code samples beside the project")

# The damages whose images ours reads wherever the peer does (the whole
# sweep: none read by the peer alone); the others (rescaling, small turns,
# blur of a pixel, turns every 7 degrees) only never read another text.
AS_THE_PEER = {"quarter turns", "padded", "blur 1.5-2", "noise 10", "noise 20-30", "a third of the contrast",
               "JPEG 35", "inverted", "mirrored", "lit from a corner", "bars drawn down"}


def slice_of_samples(per_folder=6, seed=7):
    rng = np.random.default_rng(seed)
    out = []
    for folder in sorted({f for f, _, _, _ in SAMPLES}):
        names = sorted(n for f, n, _, _ in SAMPLES if f == folder)
        out += [(folder, n) for n in rng.choice(names, min(per_folder, len(names)), replace=False)]
    return out


def turns_sample(a, rng):
    """Four turns of the every-7-degree sweep, two of them damaged."""
    degrees = rng.choice(cd.SEVENS, 4, replace=False)
    hard = [cd.HARD[sorted(cd.HARD)[k]] for k in rng.integers(len(cd.HARD), size=2)]
    return [cd.turned(a, degrees[0]), cd.turned(a, degrees[1]), hard[0](cd.turned(a, degrees[2]), rng)[0],
            hard[1](cd.turned(a, degrees[3]), rng)[0]]


KINDS = dict(cd.KINDS_OF_DAMAGE, **{"turns every 7 degrees": turns_sample})


@needs_samples
@pytest.mark.parametrize("kind", sorted(KINDS))
def test_damaged_samples_never_read_as_another_text(kind):
    wrong, missed = [], []
    for folder, name in slice_of_samples():
        img, want = BY_NAME[(folder, name)]
        code = folder.split("-")[0]
        others = cd.other_texts(img, code, want)
        for k, changed in enumerate(KINDS[kind](img, cd.rng_of(kind, folder, name))):
            ours, peers, other = cd.outcome(changed, code, want, others)
            wrong += [(folder, name, k, other)] if other else []
            missed += [(folder, name, k)] if kind in AS_THE_PEER and peers and not ours else []
    assert not wrong and not missed, (wrong, missed)


# Damaged samples that read as another text (the peer's search reads most
# of them so too): on few scan lines, the rest reading nothing or other
# texts; a UPC-E symbol grown by dot gain into another text, which a text
# a digit and a parity away fits better; a Code 128 symbol at 0.39 of its
# size whose modules, a pixel or so wide, run together on two image rows
# into two other characters that keep the check character (the peer's
# text), while the rows sampled finer read its own text.
MISREAD = [("ean13-1", "35.png", lambda a: cd.padded(a)), ("ean13-1", "37.png", lambda a: cd.jpeg(a, 35)),
           ("upca-2", "25.png", lambda a: cd.turned(a, 280)), ("upce-2", "38.png", lambda a: cd.turned(a, 63)),
           ("upce-2", "01.png", lambda a: cd.scaled(a, 0.5)), ("upce-2", "02.png", lambda a: cd.turned(a, -3)),
           ("upce-2", "34.png", lambda a: cd.dot_gain(a, 2)), ("code128-2", "17.png", lambda a: cd.scaled(a, 0.39))]


@needs_samples
@pytest.mark.parametrize("folder,name,damage", MISREAD, ids=["%s/%s" % m[:2] for m in MISREAD])
def test_damaged_samples_that_read_as_other_texts(folder, name, damage):
    img, want = BY_NAME[(folder, name)]
    code = folder.split("-")[0]
    found = [cd.normal(t, code) for t in cd.ours(damage(img), code)]
    assert all(t == want for t in found), (found, want)


# Turned samples whose text only a few of the lines read, none reading
# another: its bars fit the mean of all the lines closely, as the peer
# reads them. An inverted QR code turned so that its finder patterns stand
# near 45 degrees, their dark rings thinned by the light modules: a sample
# or two thick along one diagonal.
READ = [("upca-2", "03.png", lambda a: cd.turned(a, 161)), ("qrcode-2", "qr-inv-1.png", lambda a: cd.turned(a, 28))]


@needs_samples
@pytest.mark.parametrize("folder,name,damage", READ, ids=["%s/%s" % m[:2] for m in READ])
def test_damaged_samples_read_as_the_peer_reads_them(folder, name, damage):
    img, want = BY_NAME[(folder, name)]
    code = folder.split("-")[0]
    changed = damage(img)
    assert want in [cd.normal(t, code) for t in cd.peer(changed, code)]
    assert [cd.normal(t, code) for t in cd.ours(changed, code)] == [want]


# Samples whose text one scan line reads, none reading another, on bars no
# model of straight, evenly printed bars fits closely (a label bent round a
# bottle, soft print): the text reads again and no text near it fits
# clearly better.
READ_ALONE = [("upca-2", "03.png", lambda a: 255 - a), ("upca-2", "03.png", lambda a: cd.turned(a, 231)),
              ("ean13-1", "#526.png", lambda a: cd.turned(a, -3)), ("upce-2", "29.png", lambda a: cd.turned(a, 42))]


@needs_samples
@pytest.mark.parametrize("folder,name,damage", READ_ALONE, ids=["%s/%s" % m[:2] for m in READ_ALONE])
def test_damaged_samples_read_on_one_line_alone(folder, name, damage):
    img, want = BY_NAME[(folder, name)]
    code = folder.split("-")[0]
    assert [cd.normal(t, code) for t in cd.ours(damage(img), code)] == [want]


def sweep_image(kind, folder, name, k):
    """The k-th image of one kind of the whole sweep."""
    img, _ = BY_NAME[(folder, name)]
    return cd.sweep_kinds()[kind](img, cd.rng_of(kind, folder, name))[k]


# Bent labels at about 1.6 pixels a module, turned, whose text one of our
# scan lines across the bars reads and a row or two of the image read, no
# other sampling reading it again (the bars' phase drifts along the bend:
# each sampling crosses them in phase on a line or two); read as the peer
# reads them. A text one scan line alone reads, that the image's rows do
# not (noise), or that a bar drawn down the symbol makes on every sampling
# (its bars do not fit it), is still not read.
READ_TWICE = [("every 7 degrees", "upca-2", "03.png", 17, True), ("every 7 degrees", "upce-2", "35.png", 26, True),
              ("every 7 degrees, damaged", "upca-2", "03.png", 42, True), ("noise 10", "upce-2", "39.png", 0, True),
              ("bars drawn down", "upce-2", "24.png", 0, False)]


@needs_samples
@pytest.mark.parametrize("kind,folder,name,k,peer", READ_TWICE, ids=["%s/%s#%d" % m[1:4] for m in READ_TWICE])
def test_a_text_read_by_our_lines_and_the_image_rows_alike(kind, folder, name, k, peer):
    changed = sweep_image(kind, folder, name, k)
    want = BY_NAME[(folder, name)][1]
    code = folder.split("-")[0]
    assert (want in [cd.normal(t, code) for t in cd.peer(changed, code)]) == peer
    assert [cd.normal(t, code) for t in cd.ours(changed, code)] == ([want] if peer else [])


@needs_samples
@pytest.mark.parametrize("k", [0, 1, 2, 3])
def test_an_upright_code_reads_every_quarter_turn_round(k):
    img, want = BY_NAME[("upca-2", "31.png")]
    turned = np.ascontiguousarray(np.rot90(img, k))
    assert want in [cd.normal(t, "upca") for t in cd.peer(turned, "upca")]
    assert [cd.normal(t, "upca") for t in cd.ours(turned, "upca")] == [want]


def corner_lit_m1(module, angle, size, seed, fall=0.7, noise=8, blur=1.0):
    """The Micro QR M1 symbol of "12345", blurred, lit from one corner of its
    image (falling to 30 % at the other), noisy."""
    img = code_scene("MicroQRCode", module, angle=angle, size=size, blur=blur, text="12345", seed=seed)
    rng = np.random.default_rng(seed)
    h, w = img.shape
    cy, cx = (0, h - 1)[rng.integers(2)], (0, w - 1)[rng.integers(2)]
    yy, xx = np.mgrid[0:h, 0:w]
    d = np.hypot(yy - cy, xx - cx) / max(1.0, np.hypot(h - 1, w - 1))
    return cd.u8(img * (1 - fall * d) + rng.normal(0, noise, img.shape))


@pytest.mark.parametrize("module,angle,size,seed,peer_text", [(3, 35, (200, 150), 1701, "6108"),
                                                             (3, 63, None, 1916, "6275")])
def test_micro_qr_m1_under_light_from_a_corner(module, angle, size, seed, peer_text):
    img = corner_lit_m1(module, angle, size, seed)
    # the peer reads another text there; ours that symbol's text or nothing
    assert peer_read(img, "MicroQRCode") == [peer_text]
    assert set(read(img, "MicroQRCode")) <= {"12345"}


@pytest.mark.parametrize("module", [2, 4, 8])
@pytest.mark.parametrize("angle", [0, 30, 90])
def test_micro_qr_m1_reads(module, angle):
    img = code_scene("MicroQRCode", module, angle=angle, size=(160, 160), text="12345")
    assert read(img, "MicroQRCode") == ["12345"]
