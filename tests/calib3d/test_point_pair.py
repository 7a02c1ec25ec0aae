"""The point-pair camera model: each kind recovers exact data, the RMS it
writes, the mappings both ways, set_model's refusals, the borrowed model
matrix, dispatch and argument texts."""
import numpy as np
import pytest

import _pyzenv as z
import pyzenv
from tests.calib3d.calib_helpers import mat, overload_text, read
from tests.calib3d.test_camera import point2f_vec, vec_points
from tests.core.small_matrices.vecx_helpers import matx_values

RNG = np.random.default_rng(3)
WORLD = RNG.uniform(-50, 50, (40, 2))


def apply(h, pts):
    q = np.c_[pts, np.ones(len(pts))] @ np.asarray(h).T
    return q[:, :2] / q[:, 2:]


def similarity(s, a, tx, ty):
    c, n = s * np.cos(a), s * np.sin(a)
    return np.array([[c, -n, tx], [n, c, ty], [0, 0, 1]])


KINDS = {
    z.PointPairCameraModel_kTranslation: np.array([[1, 0, 12.5], [0, 1, -7.25], [0, 0, 1]]),
    z.PointPairCameraModel_kTranslationRotationScale: similarity(3.5, 0.4, 300, 200),
    z.PointPairCameraModel_kAffine: np.array([[3.1, 0.4, 320], [-0.3, 2.7, 240], [0, 0, 1]]),
    z.PointPairCameraModel_kPerspective: np.array([[3.1, 0.4, 320], [-0.3, 2.7, 240], [1e-4, -2e-4, 1]]),
}


@pytest.mark.parametrize("kind", sorted(KINDS))
def test_each_kind_recovers_exact_data(kind):
    H = KINDS[kind]
    img = apply(H, WORLD).astype(np.float32)
    world = WORLD.astype(np.float32)
    m = z.new_PointPairCameraModel(kind)
    rms = pyzenv.ZnMatx11d(-1)
    assert z.PointPairCameraModel_calib(m, point2f_vec(img), point2f_vec(world), rms.val) is True
    got = read(z.PointPairCameraModel_get_model(m), np.float64)
    # Float inputs: the exact model up to their rounding.
    assert np.allclose(apply(got, world), img, atol=2e-4)
    assert np.allclose(got, H, rtol=1e-4, atol=1e-6)
    assert matx_values(rms)[0] < 1e-4
    back = pyzenv.Point2fVec()
    assert z.PointPairCameraModel_image_points_to_world_plane(m, point2f_vec(img), back) is True
    assert np.allclose(vec_points(back), world, atol=1e-3)
    fwd = pyzenv.MultiPoint2f()
    assert z.PointPairCameraModel_world_plane_points_to_image(m, point2f_vec(world), fwd) is True
    assert np.allclose(vec_points(fwd), img, atol=1e-3)


def test_fits_in_double_recover_exact_maps_to_1e_6():
    # Points exactly representable in float, maps whose images are too.
    world = np.array([[0, 0], [8, 0], [0, 8], [8, 8], [4, 2], [2, 6]], np.float32)
    for kind, H in [(z.PointPairCameraModel_kTranslation, np.array([[1, 0, 3], [0, 1, -5], [0, 0, 1]])),
                    (z.PointPairCameraModel_kTranslationRotationScale, np.array([[0, -2, 1], [2, 0, 4], [0, 0, 1]])),
                    (z.PointPairCameraModel_kAffine, np.array([[2, 0.5, 1], [0.25, 3, 4], [0, 0, 1]]))]:
        m = z.new_PointPairCameraModel(kind)
        assert z.PointPairCameraModel_calib(m, point2f_vec(apply(H, world)), point2f_vec(world),
                                            pyzenv.ZnMatx11d().val) is True
        assert np.abs(read(z.PointPairCameraModel_get_model(m), np.float64) - H).max() < 1e-6


def test_noisy_similarity_is_the_least_squares_fit_and_rms():
    H = similarity(2.0, -0.3, 10, 20)
    img = apply(H, WORLD) + RNG.normal(0, 0.5, WORLD.shape)
    m = z.new_PointPairCameraModel(z.PointPairCameraModel_kTranslationRotationScale)
    rms = pyzenv.ZnMatx11d()
    assert z.PointPairCameraModel_calib(m, point2f_vec(img), point2f_vec(WORLD), rms.val) is True
    got = read(z.PointPairCameraModel_get_model(m), np.float64)
    # The normal equations of the similarity (a, b, tx, ty).
    A = np.zeros((2 * len(WORLD), 4))
    A[0::2] = np.c_[WORLD[:, 0], -WORLD[:, 1], np.ones(len(WORLD)), np.zeros(len(WORLD))]
    A[1::2] = np.c_[WORLD[:, 1], WORLD[:, 0], np.zeros(len(WORLD)), np.ones(len(WORLD))]
    a, b, tx, ty = np.linalg.lstsq(A, np.float32(img).reshape(-1), rcond=None)[0]
    assert np.allclose(got, [[a, -b, tx], [b, a, ty], [0, 0, 1]], rtol=1e-6, atol=1e-5)
    err = np.sqrt(np.mean(np.sum((apply(got, np.float32(WORLD)) - np.float32(img)) ** 2, axis=1)))
    assert np.isclose(matx_values(rms)[0], err, rtol=1e-6)


@pytest.mark.parametrize("kind,n", [(0, 0), (1, 1), (2, 2), (3, 3), (7, 10)])
def test_calib_refuses_too_few_pairs_and_unknown_kinds(kind, n):
    m = z.new_PointPairCameraModel(kind)
    rms = pyzenv.ZnMatx11d(-1)
    assert z.PointPairCameraModel_calib(m, point2f_vec(WORLD[:n]), point2f_vec(WORLD[:n]), rms.val) is False
    assert matx_values(rms)[0] == -1
    assert z.PointPairCameraModel_get_model(m).empty()


def test_calib_refuses_collinear_and_mismatched_lists():
    line = np.c_[np.arange(6.0), np.arange(6.0)]
    m = z.new_PointPairCameraModel(z.PointPairCameraModel_kAffine)
    assert z.PointPairCameraModel_calib(m, point2f_vec(line), point2f_vec(line), pyzenv.ZnMatx11d().val) is False
    assert z.PointPairCameraModel_calib(m, point2f_vec(WORLD[:5]), point2f_vec(WORLD[:6]),
                                        pyzenv.ZnMatx11d().val) is False


def test_set_model_rules_and_borrowed_matrix():
    m = z.new_PointPairCameraModel(z.PointPairCameraModel_kAffine)
    assert z.PointPairCameraModel_set_model(m, mat(KINDS[2][:2], np.float32)) is True
    model = z.PointPairCameraModel_get_model(m)
    assert np.allclose(read(model, np.float64), KINDS[2])
    for bad in [KINDS[3], np.zeros((3, 3)), np.eye(2), np.full((2, 3), np.nan)]:
        assert z.PointPairCameraModel_set_model(m, mat(bad)) is False
    z.PointPairCameraModel_set_calib_type(m, True)
    assert z.PointPairCameraModel_get_calib_type(m) == 1
    z.PointPairCameraModel_set_calib_type(m, z.PointPairCameraModel_kPerspective)
    assert z.PointPairCameraModel_set_model(m, mat(KINDS[3])) is True
    # The borrowed proxy shows the model's own matrix as it is now.
    assert np.allclose(read(model, np.float64), KINDS[3])


def test_entries_texts():
    with pytest.raises(TypeError) as e:
        z.new_PointPairCameraModel(1.5)
    assert str(e.value) == overload_text(
        "new_PointPairCameraModel", "zenv::PointPairCameraModel::PointPairCameraModel()",
        "zenv::PointPairCameraModel::PointPairCameraModel(zenv::PointPairCameraModel::PointPairCalibType)")
    m = z.new_PointPairCameraModel(7)
    assert z.PointPairCameraModel_get_calib_type(m) == 7
    with pytest.raises(TypeError, match="in method 'PointPairCameraModel_calib', argument 4 of type 'double &'"):
        z.PointPairCameraModel_calib(m, pyzenv.Point2fVec(), pyzenv.Point2fVec(), 1.0)
    with pytest.raises(ValueError, match="invalid null reference in method 'PointPairCameraModel_calib', "
                                         "argument 4 of type 'double &'"):
        z.PointPairCameraModel_calib(m, pyzenv.Point2fVec(), pyzenv.Point2fVec(), None)
    with pytest.raises(TypeError, match="argument 2 of type 'std::vector< lumenfold::geometry::Point2f"):
        z.PointPairCameraModel_image_points_to_world_plane(m, [pyzenv.Point2f()], pyzenv.Point2fVec())
    with pytest.raises(OverflowError, match="argument 2 of type 'zenv::PointPairCameraModel::PointPairCalibType'"):
        z.PointPairCameraModel_set_calib_type(m, 2 ** 40)


def test_image_to_world_plane_samples_through_the_model():
    m = z.new_PointPairCameraModel(z.PointPairCameraModel_kTranslation)
    assert z.PointPairCameraModel_set_model(m, mat([[1, 0, 5], [0, 1, 3], [0, 0, 1]])) is True
    src = np.arange(40 * 50, dtype=np.uint8).reshape(40, 50)
    dst = pyzenv.Mat()
    assert z.PointPairCameraModel_image_to_world_plane(m, mat(src, np.uint8), dst, 2, pyzenv.ZnSize(10, 8)) is True
    assert np.array_equal(read(dst, np.uint8), src[3:19:2, 5:25:2])
    assert z.PointPairCameraModel_image_to_world_plane(z.new_PointPairCameraModel(), mat(src, np.uint8), dst, 1,
                                                       pyzenv.ZnSize(3, 3)) is False
