// Calibration board models and view features (zenv/calib3d/calib_board.h).

#include <algorithm>
#include <cmath>
#include <string>

#include "calib3d/board/detect.h"
#include "core/system/raise.h"
#include "zenv/calib3d/calib_board.h"

namespace zenv {

namespace {

const char kFile[] = ZN_SOURCE_FILE;

// Callers pass their own __LINE__, so the error points at the check that failed and not at this
// helper.
[[noreturn]] void refuse(const std::string& msg, const char* func, int line) {
    detail::throw_library_error<exceptions::ArgumentsError>(msg, func, kFile, line);
}

// The product is taken in long long so that large extents cannot wrap below the limit of 65536
// points. A NaN spacing or ratio fails its comparison with 0.
bool settings_usable(const CalibBoardModel& b, double ratio) {
    return b.columns_ >= 3 && b.rows_ >= 3 && static_cast<long long>(b.columns_) * b.rows_ <= (1 << 16) &&
           b.spacing_ > 0 && std::isfinite(b.spacing_) && ratio > 0 && ratio < 1;
}

// Stores the settings beside the points so that layout_current can later tell whether they still
// match. Extents out of range leave the points empty and raise nothing; detect refuses such a
// board later.
std::shared_ptr<const detail::BoardLayout> make_layout(const CalibBoardModel& b) {
    auto l = std::make_shared<detail::BoardLayout>();
    l->type = b.type_;
    l->background = b.background_;
    l->columns = b.columns_;
    l->rows = b.rows_;
    l->spacing = b.spacing_;
    if (b.columns_ > 0 && b.rows_ > 0 && static_cast<long long>(b.columns_) * b.rows_ <= (1 << 16)) {
        l->points.reserve(static_cast<size_t>(b.columns_) * b.rows_);
        // Points go row by row, so index j * columns + i must stay in step with the lattice order
        // in detect. With 7 columns and a spacing of 20, index 9 is (40, 20, 0).
        for (int j = 0; j < b.rows_; ++j)
            for (int i = 0; i < b.columns_; ++i)
                l->points.push_back(Point3f(static_cast<float>(i * b.spacing_), static_cast<float>(j * b.spacing_), 0.f));
    }
    return l;
}

// The model's fields can change without layout_ following, so callers ask here before using it.
// The spacing is compared exactly, as it was copied and not computed.
bool layout_current(const CalibBoardModel& b) {
    const detail::BoardLayout* l = b.layout_.get();
    return l && l->type == b.type_ && l->background == b.background_ && l->columns == b.columns_ &&
           l->rows == b.rows_ && l->spacing == b.spacing_;
}

// Mean of a 32F image over a small square around (x, y).
double patch_mean(const Mat& g, double x, double y, int r) {
    const int cx = static_cast<int>(std::lround(x)), cy = static_cast<int>(std::lround(y));
    double s = 0;
    int n = 0;
    // Pixels outside the image are left out of the mean instead of counting as 0; a patch wholly
    // outside gives 0.
    for (int yy = cy - r; yy <= cy + r; ++yy)
        for (int xx = cx - r; xx <= cx + r; ++xx)
            if (xx >= 0 && yy >= 0 && xx < g.cols && yy < g.rows) {
                s += detail::row32f(g, yy)[xx];
                ++n;
            }
    return n ? s / n : 0;
}

// The chessboard's origin marker: a disc of the other colour, half a square
// across, in the square between lattice corners (0, 0), (1, 0), (0, 1),
// (1, 1). Returns the lattice corner (0 to 3, as turn_lattice counts) whose
// corner square holds it, or -1.
int find_origin_marker(const Mat& gray, const std::vector<detail::Pt>& g, int columns, int rows) {
    // Each row lists the lattice points around one corner square, the board's corner first and its
    // neighbour along the lattice row second, which the side length below depends on. For 4
    // columns and 3 rows, corner 2 is points 11, 10, 7 and 6.
    const int idx[4][4] = {{0, 1, columns, columns + 1},
                           {columns - 1, columns - 2, 2 * columns - 1, 2 * columns - 2},
                           {rows * columns - 1, rows * columns - 2, (rows - 1) * columns - 1, (rows - 1) * columns - 2},
                           {(rows - 1) * columns, (rows - 1) * columns + 1, (rows - 2) * columns, (rows - 2) * columns + 1}};
    int best = -1;
    double best_score = 0;
    for (int c = 0; c < 4; ++c) {
        double cx = 0, cy = 0;
        for (int k = 0; k < 4; ++k) {
            cx += g[idx[c][k]][0] / 4;
            cy += g[idx[c][k]][1] / 4;
        }
        const double side = std::hypot(g[idx[c][1]][0] - g[idx[c][0]][0], g[idx[c][1]][1] - g[idx[c][0]][1]);
        // The patch must stay well inside the disc, whose radius is a quarter of the side: a side
        // of 60 pixels gives r = 4 against a disc radius of 15.
        const int r = std::max(1, static_cast<int>(side * 0.08));
        const double centre = patch_mean(gray, cx, cy, r);
        // The square's own colour: halfway from the centre toward its corners.
        double ring = 0;
        // A point 0.6 of the way to a corner lies about 0.42 sides from the centre, beyond the
        // disc's 0.25 but still within the square.
        for (int k = 0; k < 4; ++k)
            ring += patch_mean(gray, cx + 0.6 * (g[idx[c][k]][0] - cx), cy + 0.6 * (g[idx[c][k]][1] - cy), r) / 4;
        const double score = std::fabs(centre - ring);
        if (score > best_score) {
            best_score = score;
            best = c;
        }
    }
    // The best corner must differ by more than 20 grey levels, so a board with no marker gives -1
    // and not merely its least even square.
    return best_score > 20 ? best : -1;
}

}  // namespace

// ---- CameraViewFeatures ------------------------------------------------------

CameraViewFeatures::CameraViewFeatures() : found_(false), image_width_(0), image_height_(0), spacing_(0) {}

// Delegating first leaves the image size and the spacing at 0, as no image is known here. Without
// indexes the points are numbered 0, 1, 2 and so on.
CameraViewFeatures::CameraViewFeatures(const std::vector<lumenfold::geometry::Point2f>& image_points,
                                       const std::vector<Point3f>& board_points, std::vector<int>* indexes)
    : CameraViewFeatures() {
    if (image_points.size() != board_points.size())
        refuse("the image points and the board points must be as many", "CameraViewFeatures", __LINE__);
    if (indexes && indexes->size() != image_points.size())
        refuse("the indexes must be as many as the points", "CameraViewFeatures", __LINE__);
    image_pts_ = image_points;
    board_pts_ = board_points;
    if (indexes) {
        indexs_ = *indexes;
    } else {
        indexs_.resize(image_points.size());
        for (size_t i = 0; i < indexs_.size(); ++i) indexs_[i] = static_cast<int>(i);
    }
    found_ = true;
}

CameraViewFeatures::~CameraViewFeatures() {}

// Judges the points alone and ignores found_: features built from three points are found but not
// valid.
bool CameraViewFeatures::is_valid() const {
    if (image_pts_.size() < 4 || image_pts_.size() != board_pts_.size() || indexs_.size() != image_pts_.size())
        return false;
    for (size_t i = 0; i < image_pts_.size(); ++i)
        if (!std::isfinite(image_pts_[i].x) || !std::isfinite(image_pts_[i].y) || !std::isfinite(board_pts_[i].x) ||
            !std::isfinite(board_pts_[i].y) || !std::isfinite(board_pts_[i].z))
            return false;
    return true;
}

std::vector<lumenfold::geometry::Point2f> CameraViewFeatures::get_image_pts() const { return image_pts_; }

std::vector<int> CameraViewFeatures::get_indexs() const { return indexs_; }

void CameraViewFeatures::get_features(std::vector<lumenfold::geometry::Point2f>& image_points,
                                      std::vector<Point3f>& board_points, const std::vector<int>* indexes) const {
    // The shortest list sets the limit, so lists of unequal length are not read past their end.
    const size_t n = std::min(image_pts_.size(), std::min(board_pts_.size(), indexs_.size()));
    std::vector<lumenfold::geometry::Point2f> ip;
    std::vector<Point3f> bp;
    if (!indexes) {
        ip.assign(image_pts_.begin(), image_pts_.begin() + n);
        bp.assign(board_pts_.begin(), board_pts_.begin() + n);
    } else {
        // The output follows the order of the request. An unknown index is skipped, a repeated
        // request repeats its point, and the first of equal stored indexes wins: stored 5, 7, 9
        // asked for 9, 4, 5 gives the points of 9 and 5. The result can therefore be shorter than
        // the request.
        for (int want : *indexes)
            for (size_t i = 0; i < n; ++i)
                if (indexs_[i] == want) {
                    ip.push_back(image_pts_[i]);
                    bp.push_back(board_pts_[i]);
                    break;
                }
    }
    image_points.swap(ip);
    board_points.swap(bp);
}

// Gives board units per pixel: each point is paired with its nearest neighbour on the board, and
// the summed board distances are divided by the summed image distances. Neighbours 20 units and 40
// pixels apart give 0.5. The search compares every pair, so the cost grows with the square of the
// count.
double CameraViewFeatures::estimate_pixel_scale() const {
    const size_t n = std::min(image_pts_.size(), board_pts_.size());
    if (n < 2) return 0;
    double sw = 0, si = 0;
    for (size_t i = 0; i < n; ++i) {
        double best = HUGE_VAL;
        size_t bj = i;
        for (size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            const double dx = board_pts_[j].x - board_pts_[i].x, dy = board_pts_[j].y - board_pts_[i].y,
                         dz = board_pts_[j].z - board_pts_[i].z;
            const double d = dx * dx + dy * dy + dz * dz;
            if (d < best) {
                best = d;
                bj = j;
            }
        }
        sw += std::sqrt(best);
        si += std::hypot(image_pts_[bj].x - image_pts_[i].x, image_pts_[bj].y - image_pts_[i].y);
    }
    // A point with a non-finite board position finds no neighbour, so its distance stays infinite
    // and the result is 0. Coinciding image points give 0 too.
    return si > 0 && std::isfinite(sw / si) ? sw / si : 0;
}

// ---- CalibBoardModel ---------------------------------------------------------

CalibBoardModel::CalibBoardModel(BoardType type, BoardBackGround background, int columns, int rows, double spacing,
                                 double mark_ratio)
    : type_(type), background_(background), columns_(columns), rows_(rows), spacing_(spacing), refine_(true) {
    // Must run after the initialisers, because make_layout reads the fields they set. Settings are
    // not checked here.
    layout_ = make_layout(*this);
    auto d = std::make_shared<detail::BoardDetector>();
    d->mark_ratio = mark_ratio;
    detector_ = d;
}

CalibBoardModel::~CalibBoardModel() {}

std::vector<Point3f> CalibBoardModel::board_points() const {
    // A rebuilt layout is a temporary and is not stored, as the method is const; returning by
    // value copies the points before it goes away.
    return layout_current(*this) ? layout_->points : make_layout(*this)->points;
}

// Finds the board's points, orders them as a lattice and pairs each with its board point. The
// result is built aside and assigned last, so features stays unchanged when this returns false.
bool CalibBoardModel::detect(const Mat& image, CameraViewFeatures& features) const {
    // Members 7 and 8 follow 1 to 6; stale ones (a load) are rebuilt here.
    const std::shared_ptr<const detail::BoardLayout> layout = layout_current(*this) ? layout_ : make_layout(*this);
    const double ratio = detector_ ? detector_->mark_ratio : 0.5;
    // Comes before the search because later steps index the lattice directly: the marker tests
    // read up to lattice (2, 2), which needs at least 3 columns and 3 rows.
    if (!settings_usable(*this, ratio)) return false;
    Mat gray;
    if (!detail::gray_image(image, gray)) return false;
    std::vector<detail::Pt> grid;
    switch (type_) {
        case kChessBoard:
        case kChessBoardWithOrigin: {
            const std::vector<detail::Pt> corners = detail::chessboard_corners(gray);
            if (!detail::grow_lattice(corners, columns_, rows_, grid)) return false;
            if (type_ == kChessBoardWithOrigin) {
                const int corner = find_origin_marker(gray, grid, columns_, rows_);
                // A quarter turn swaps columns and rows, so a marker at corner 1 or 3 fits the
                // board's shape only when both counts are equal.
                if (corner < 0 || ((corner == 1 || corner == 3) && columns_ != rows_)) return false;
                // Bring the marked corner to lattice (0, 0).
                const int turn[4] = {0, 3, 2, 1};
                if (corner) grid = detail::turn_lattice(grid, columns_, rows_, turn[corner]);
            }
            break;
        }
        case kZNBoardRect:
        case kZNBoardThreeWhite:
        case kZNBoardThreeBig: {
            const std::vector<detail::Dot> dots = detail::find_dots(gray, background_ == kBlack ? 1 : 0);
            std::vector<detail::Pt> centres;
            std::vector<double> areas;
            // Both lists keep the order of dots, since area_of uses a centre's position to look up
            // its area.
            for (const detail::Dot& d : dots) {
                centres.push_back(d.centre);
                areas.push_back(d.area);
            }
            if (!detail::grow_lattice(centres, columns_, rows_, grid)) return false;
            if (type_ != kZNBoardRect) {
                // The three marked dots sit at lattice (0, 0), (1, 0) and
                // (0, 1): rings (ThreeWhite) or dots of larger area (ThreeBig).
                auto area_of = [&](const detail::Pt& p) {
                    // Exact comparison needs lattice points that are unaltered copies of the dot
                    // centres. A point without a match gets area 0, which neither marker test
                    // accepts.
                    for (size_t k = 0; k < centres.size(); ++k)
                        if (centres[k] == p) return areas[k];
                    return 0.0;
                };
                // ThreeBig compares with the dots around the corner (the
                // board's own perspective changes sizes across it).
                auto marked = [&](const std::vector<detail::Pt>& g, int index) {
                    const double a = area_of(g[index]);
                    if (type_ == kZNBoardThreeWhite) return a < 0;
                    // These are the (column, row) pairs of the 3 by 3 corner block without its
                    // three marked places.
                    const int near[6][2] = {{2, 0}, {0, 2}, {1, 1}, {2, 1}, {1, 2}, {2, 2}};
                    std::vector<double> local;
                    for (const auto& q : near) local.push_back(std::fabs(area_of(g[q[1] * columns_ + q[0]])));
                    // local[3] is the fourth smallest of six, so one outlying area hardly moves
                    // it. If it is 100, a marked dot needs an area above 140.
                    std::nth_element(local.begin(), local.begin() + 3, local.end());
                    return a > 1.4 * local[3];
                };
                bool found = false;
                // Tries the lattice as found, then turned, and keeps the first orientation with
                // all three marks in place. Index columns_ is lattice (0, 1). Boards with unequal
                // counts try only 0 and 2, which keep the shape.
                for (int corner = 0; corner < 4 && !found; ++corner) {
                    if ((corner == 1 || corner == 3) && columns_ != rows_) continue;
                    std::vector<detail::Pt> g = corner ? detail::turn_lattice(grid, columns_, rows_, corner) : grid;
                    if (marked(g, 0) && marked(g, 1) && marked(g, columns_)) {
                        grid.swap(g);
                        found = true;
                    }
                }
                if (!found) return false;
            }
            break;
        }
        default:
            return false;
    }
    CameraViewFeatures out;
    out.found_ = true;
    out.image_pts_.reserve(grid.size());
    for (const detail::Pt& p : grid)
        out.image_pts_.push_back(lumenfold::geometry::Point2f(static_cast<float>(p[0]), static_cast<float>(p[1])));
    // Pairs points purely by position, so grid and layout->points must have the same length and
    // the same row order.
    out.board_pts_ = layout->points;
    out.indexs_.resize(grid.size());
    for (size_t i = 0; i < grid.size(); ++i) out.indexs_[i] = static_cast<int>(i);
    out.groups_.resize(rows_);
    // Each group is one lattice row: with 7 columns, group 2 holds points 14 to 20.
    for (int j = 0; j < rows_; ++j)
        out.groups_[j].assign(out.image_pts_.begin() + j * columns_, out.image_pts_.begin() + (j + 1) * columns_);
    out.image_width_ = image.cols;
    out.image_height_ = image.rows;
    out.spacing_ = spacing_;
    features = out;
    return true;
}

namespace detail {

bool gray_image(const Mat& image, Mat& gray) {
    // Images with four channels or a depth other than 8-bit are refused before gray is touched.
    if (image.dims != 2 || image.empty() || image.depth() != ZN_8U || (image.channels() != 1 && image.channels() != 3))
        return false;
    gray.create(image.rows, image.cols, ZN_32FC1);
    for (int y = 0; y < image.rows; ++y) {
        const uchar* s = image.ptr(y);
        float* d = detail::row32f(gray, y);
        if (image.channels() == 1) {
            for (int x = 0; x < image.cols; ++x) d[x] = s[x];
        } else {
            // Channels are stored B, G, R. The weights add up to 1, so values stay within 0 to
            // 255, the scale that the threshold in find_origin_marker assumes.
            for (int x = 0; x < image.cols; ++x)
                d[x] = 0.114f * s[3 * x] + 0.587f * s[3 * x + 1] + 0.299f * s[3 * x + 2];
        }
    }
    return true;
}

}  // namespace detail

}  // namespace zenv
