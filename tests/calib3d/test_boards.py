"""Boards rendered in NumPy (edges anti-aliased by the step response of a
Gaussian PSF): dot grids on both backgrounds, the two marked dot layouts and
the chessboard with its origin marker are found in the board's own point
order, whichever way round they lie; a board not wholly in view is not."""
import numpy as np
import pytest
from scipy.special import erf

import _pyzenv as z
from tests.calib3d.calib_helpers import board_coordinates, mat, project, render_chessboard, rodrigues, view_poses
from tests.calib3d.test_camera import vec_points

W, H = 640, 480
CAM = (800.0, 800.0, 320.0, 240.0, -0.1, 0, 0, 0, 0)
COLS, ROWS, S = 9, 7, 10.0
BOARD = np.array([[i * S, j * S, 0] for j in range(ROWS) for i in range(COLS)], float)
POSES = view_poses(4, COLS, ROWS, S, 150.0, seed=7)


def render(R, t, marks=None, background=0, ratio=0.5, sigma=0.8):
    """Dots of diameter ratio·S at the board points on a board reaching one
    spacing beyond them; marks: "white" rings or "big" dots (1.4 times the
    diameter) at lattice (0, 0), (1, 0), (0, 1)."""
    u, w = np.meshgrid(np.arange(W, dtype=float), np.arange(H, dtype=float))
    X, Y = board_coordinates(CAM, R, t, u, w)
    g = np.hypot(*np.gradient(X))
    i, j = np.clip(np.round(X / S), 0, COLS - 1), np.clip(np.round(Y / S), 0, ROWS - 1)
    d = np.hypot(X - i * S, Y - j * S)
    r = np.full(d.shape, ratio * S / 2)
    marked = ((i == 0) & (j == 0)) | ((i == 1) & (j == 0)) | ((i == 0) & (j == 1))
    if marks == "big":
        r[marked] *= 1.4
    k = np.sqrt(2) * sigma
    cover = 0.5 * (1 + erf((r - d) / g / k))
    if marks == "white":
        cover = np.where(marked, cover - 0.5 * (1 + erf((r / 2 - d) / g / k)), cover)
    board = (X > -S) & (X < COLS * S) & (Y > -S) & (Y < ROWS * S)
    dot, ground = (40.0, 220.0) if background == 0 else (220.0, 40.0)
    return np.clip(np.round(np.where(board, ground + (dot - ground) * cover, 128.0)), 0, 255).astype(np.uint8)


@pytest.mark.parametrize("kind,marks,background", [
    (z.CalibBoardModel_kZNBoardRect, None, z.CalibBoardModel_kWhite),
    (z.CalibBoardModel_kZNBoardRect, None, z.CalibBoardModel_kBlack),
    (z.CalibBoardModel_kZNBoardThreeWhite, "white", z.CalibBoardModel_kWhite),
    (z.CalibBoardModel_kZNBoardThreeBig, "big", z.CalibBoardModel_kWhite),
])
def test_dot_boards_are_found_in_board_order(kind, marks, background):
    board = z.new_CalibBoardModel(kind, background, COLS, ROWS, S)
    for R, t in POSES[:3]:
        f = z.new_CameraViewFeatures()
        assert z.CalibBoardModel_detect(board, mat(render(R, t, marks, background), np.uint8), f) is True
        # The centre of a dot's image is not quite the image of its centre
        # under perspective: a few tenths of a pixel here.
        err = np.abs(vec_points(z.CameraViewFeatures_get_image_pts(f)) - project(CAM, R, t, BOARD)).max()
        assert err < 0.3


def test_marks_and_visibility_are_required():
    R, t = POSES[0]
    f = z.new_CameraViewFeatures()
    plain = mat(render(R, t), np.uint8)
    assert z.CalibBoardModel_detect(z.new_CalibBoardModel(z.CalibBoardModel_kZNBoardThreeBig, 0, COLS, ROWS, S),
                                    plain, f) is False
    assert z.CalibBoardModel_detect(z.new_CalibBoardModel(z.CalibBoardModel_kZNBoardThreeWhite, 0, COLS, ROWS, S),
                                    plain, f) is False
    # The fourth view reaches beyond the image's lower edge.
    R, t = POSES[3]
    assert project(CAM, R, t, BOARD)[:, 1].max() > H
    assert z.CalibBoardModel_detect(z.new_CalibBoardModel(0, 0, COLS, ROWS, S), mat(render(R, t), np.uint8), f) is False
    # A wrong grid size finds nothing.
    assert z.CalibBoardModel_detect(z.new_CalibBoardModel(0, 0, COLS + 1, ROWS, S), plain, f) is False


def with_origin(R, t, sigma=0.8):
    """A chessboard whose square between corners (0, 0), (1, 0), (0, 1) and
    (1, 1) holds a disc of the other colour, half a square across."""
    img = render_chessboard(CAM, R, t, COLS, ROWS, S, W, H, sigma).astype(float)
    u, w = np.meshgrid(np.arange(W, dtype=float), np.arange(H, dtype=float))
    X, Y = board_coordinates(CAM, R, t, u, w)
    g = np.hypot(*np.gradient(X))
    cover = 0.5 * (1 + erf((S / 4 - np.hypot(X - S / 2, Y - S / 2)) / g / (np.sqrt(2) * sigma)))
    mid = 130.0  # the renderer's mid grey: a square's colour mirrored about it
    return np.clip(np.round(img + (2 * mid - 2 * img) * cover), 0, 255).astype(np.uint8)


@pytest.mark.parametrize("turn", [0.0, np.pi])
def test_chessboard_origin_marker_fixes_the_order(turn):
    centre = np.array([(COLS - 1) * S / 2, (ROWS - 1) * S / 2, 0])
    for R, t in POSES[:3]:
        # The board turned about its centre in its own plane.
        Rt = R @ rodrigues([0, 0, turn])
        tt = R @ centre + t - Rt @ centre
        img = mat(with_origin(Rt, tt), np.uint8)
        truth = project(CAM, Rt, tt, BOARD)
        f = z.new_CameraViewFeatures()
        assert z.CalibBoardModel_detect(z.new_CalibBoardModel(z.CalibBoardModel_kChessBoardWithOrigin, 0, COLS, ROWS,
                                                              S), img, f) is True
        assert np.abs(vec_points(z.CameraViewFeatures_get_image_pts(f)) - truth).max() < 0.1
        # Without the marker the columns run toward the image's +x.
        assert z.CalibBoardModel_detect(z.new_CalibBoardModel(z.CalibBoardModel_kChessBoard, 0, COLS, ROWS, S), img,
                                        f) is True
        got = vec_points(z.CameraViewFeatures_get_image_pts(f))
        assert got[-1, 0] > got[0, 0]
        assert np.abs(got - truth).max() < 0.1 if turn == 0 else np.abs(got - truth[::-1]).max() < 0.1
