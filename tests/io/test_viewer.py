"""The image viewer: its entries, their texts, the values the shorter forms
pass (seen by a recording backend of the test extension), the headless
backend's answers and the frame list."""
import sys

import pytest

import _pyzenv as z
import pyzenv
from tests.helpers import TEST_EXT

sys.path.insert(0, TEST_EXT)
import _zntest  # noqa: E402

V = pyzenv.ImageViewer


@pytest.fixture
def recorded():
    _zntest.viewer_record(True)
    _zntest.viewer_calls()
    yield
    _zntest.viewer_record(False)


def image(rows=2, cols=3, typ=0):
    return pyzenv.Mat(rows, cols, typ)


def test_constants():
    assert (z.ImageViewer_kWindowNormal, z.ImageViewer_kWindowAutoSize) == (0, 1)


def test_headless_backend_answers_at_once():
    v = V()
    assert V.wait_key() == -1 and V.wait_key(1000) == -1
    assert v.show_frames("w") is False
    v.add_frame(image())
    assert v.show_frames("w") is True and v.show_frames("w", 30.0, False, 1) is False
    assert V.imshow("w", image()) is None and V.destory_all_windows() is None


def test_the_shorter_forms_pass_their_defaults(recorded):
    v = V()
    v.add_frame(image())
    v.show_frames("w")
    v.show_frames("w", 5, True)
    v.show_frames("w", 5.5, True, 2, 9, True)
    v.show_single_image("s", image(4, 5, 16))
    v.show_single_image("s", image(), 7, True)
    V.imshow("i", image())
    V.imshow("i", image(), 7)
    _zntest.viewer_key(27)
    assert V.wait_key() == 27 and V.wait_key(-5) == 27
    v.set_win_mode(0)
    V.destory_all_windows()
    assert _zntest.viewer_calls() == [
        ("show_frames", "w", 1, 30.0, False, 0, 2147483647, False, 1),
        ("show_frames", "w", 1, 5.0, True, 0, 2147483647, False, 1),
        ("show_frames", "w", 1, 5.5, True, 2, 9, True, 1),
        ("show_single_image", "s", (4, 5, 16), 0, False, 1),
        ("show_single_image", "s", (2, 3, 0), 7, True, 1),
        ("imshow", "i", (2, 3, 0), 1),
        ("imshow", "i", (2, 3, 0), 7),
        ("wait_key", 0),
        ("wait_key", -5),
        ("set_win_mode", 0),
        ("destroy_all_windows",),
    ]


def test_frames():
    v = V()
    a, b = image(1, 1), image(2, 2)
    v.add_frame(a)
    v.add_frame(b)
    assert v.frame_count() == 2
    last = v.pop_frame()
    assert (last.rows, v.frame_count()) == (2, 1) and int(last.data) == int(b.data)  # shares the pixels
    v.pop_frame()
    with pytest.raises(IndexError):
        v.pop_frame()


@pytest.mark.parametrize("call", [
    lambda: V.imshow("w", pyzenv.Mat()),
    lambda: V().show_single_image("w", image(2, 2, 8)),  # two channels
])
def test_showing_checks_the_image(call):
    with pytest.raises(ValueError):
        call()


def texts(name, prototypes):
    return ("Wrong number or type of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % name
            + "".join("    zenv::ImageViewer::%s\n" % p for p in prototypes))


FRAMES = texts("ImageViewer_show_frames", [
    "show_frames(std::string const &,double,bool,size_t,size_t,bool)",
    "show_frames(std::string const &,double,bool,size_t,size_t)", "show_frames(std::string const &,double,bool,size_t)",
    "show_frames(std::string const &,double,bool)", "show_frames(std::string const &,double)",
    "show_frames(std::string const &)"])
SINGLE = texts("ImageViewer_show_single_image", [
    "show_single_image(std::string const &,zenv::Mat const &,size_t,bool)",
    "show_single_image(std::string const &,zenv::Mat const &,size_t)",
    "show_single_image(std::string const &,zenv::Mat const &)"])
IMSHOW = texts("ImageViewer_imshow", ["imshow(std::string const &,zenv::Mat const &,zenv::ImageViewer::WindowMode)",
                                      "imshow(std::string const &,zenv::Mat const &)"])
WAIT = texts("ImageViewer_wait_key", ["wait_key(int)", "wait_key()"])


@pytest.mark.parametrize("entry,args,text", [
    (z.ImageViewer_show_frames, (V(), "w", 30.0, 1), FRAMES),        # 1 is no bool
    (z.ImageViewer_show_frames, (V(), "w", 30.0, True, -1), FRAMES),
    (z.ImageViewer_show_frames, (V(),), FRAMES),
    (z.ImageViewer_show_single_image, (V(), "w", None), SINGLE),
    (z.ImageViewer_show_single_image, (V(), "w"), SINGLE),
    (z.ImageViewer_imshow, ("w", image(), 2**31), IMSHOW),
    (z.ImageViewer_imshow, ("w", None), IMSHOW),
    (z.ImageViewer_wait_key, (1.5,), WAIT),
])
def test_overload_refusals(entry, args, text):
    with pytest.raises(TypeError) as err:
        entry(*args)
    assert str(err.value) == text


def test_count_refusals():
    with pytest.raises(TypeError) as err:
        z.ImageViewer_show_frames(V(), "w", 1.0, True, 0, 1, True, 8)
    assert str(err.value) == ("ImageViewer_show_frames expected at most 7 arguments, got 8\n"
                              "Additional information:\n" + FRAMES)
    with pytest.raises(TypeError) as err:
        z.ImageViewer_set_win_mode(V())
    assert str(err.value) == "ImageViewer_set_win_mode expected 2 arguments, got 1"


@pytest.mark.parametrize("call,exc,text", [
    (lambda: z.ImageViewer_set_win_mode(V(), 2**31), OverflowError,
     "in method 'ImageViewer_set_win_mode', argument 2 of type 'zenv::ImageViewer::WindowMode'"),
    (lambda: z.ImageViewer_add_frame(V(), None), ValueError,
     "invalid null reference in method 'ImageViewer_add_frame', argument 2 of type 'zenv::Mat const &'"),
    (lambda: z.ImageViewer_add_frame(V(), 5), TypeError,
     "in method 'ImageViewer_add_frame', argument 2 of type 'zenv::Mat const &'"),
    (lambda: z.ImageViewer_frame_count(5), TypeError,
     "in method 'ImageViewer_frame_count', argument 1 of type 'zenv::ImageViewer const *'"),
    (lambda: z.ImageViewer_show_frames(V(), None), ValueError,
     "invalid null reference in method 'ImageViewer_show_frames', argument 2 of type 'std::string const &'"),
    (lambda: z.ImageViewer_show_single_image(V(), None, image()), ValueError,
     "invalid null reference in method 'ImageViewer_show_single_image', argument 2 of type 'std::string const &'"),
    (lambda: z.ImageViewer_imshow(None, image()), ValueError,
     "invalid null reference in method 'ImageViewer_imshow', argument 1 of type 'std::string const &'"),
    (lambda: z.ImageViewer_pop_frame(None), TypeError,
     "in method 'ImageViewer_pop_frame', argument 1 of type 'zenv::ImageViewer *'"),
])
def test_argument_texts(call, exc, text):
    with pytest.raises(exc) as err:
        call()
    assert type(err.value) is exc and str(err.value) == text


def test_modes_pass_unchanged(recorded):
    v = V()
    v.set_win_mode(7)
    v.add_frame(image())
    v.show_frames("w")
    assert _zntest.viewer_calls() == [("set_win_mode", 7), ("show_frames", "w", 1, 30.0, False, 0, 2147483647, False, 7)]
    assert z.delete_ImageViewer(None) is None


def test_copy_members_are_exported():
    import ctypes
    import os
    from tests.helpers import BUILD_PYTHON
    lib = ctypes.CDLL(os.path.join(BUILD_PYTHON, next(f for f in os.listdir(BUILD_PYTHON) if f.startswith("_pyzenv"))))
    assert lib._ZN4zenv11ImageViewerC1ERKS0_ and lib._ZN4zenv11ImageVieweraSERKS0_
