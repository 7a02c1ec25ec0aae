#pragma once

// Board detection, private to the library: the layout a board model builds
// from its settings, the detectors of chessboard corners and dots, and the
// lattice growing that orders what they find.

#include <array>
#include <vector>

#include "zenv/calib3d/calib_board.h"
#include "zenv/core/mat.h"

namespace zenv {
namespace detail {

using Pt = std::array<double, 2>;

// Row y of a 32F image.
inline float* row32f(Mat& m, int y) { return reinterpret_cast<float*>(m.ptr(y)); }
inline const float* row32f(const Mat& m, int y) { return reinterpret_cast<const float*>(m.ptr(y)); }

// What a board model's layout was built from, and the layout: board points
// row-major over columns x rows.
struct BoardLayout {
    int type = 0, background = 0, columns = 0, rows = 0;
    double spacing = 0;
    std::vector<Point3f> points;
};

struct BoardDetector {
    double mark_ratio = 0.5;  // dot diameter over spacing
};

// The image as one-channel 32F gray (8U with one or three channels, three
// read as BGR); false for anything else.
bool gray_image(const Mat& image, Mat& gray);

// Orders candidates into a columns x rows lattice: ordered[j * columns + i]
// is the point of column i, row j, with column +1 toward the image's +x as
// far as the layout allows and a frame of positive handedness (column × row
// pointing into the image). False when no full lattice of that size is found.
bool grow_lattice(const std::vector<Pt>& candidates, int columns, int rows, std::vector<Pt>& ordered);

// The lattice (row-major, columns x rows) turned: turn 2 brings the point of
// lattice corner (columns - 1, rows - 1) to (0, 0); the quarter turns, for
// square lattices only, bring (0, rows - 1) (turn 1) or (columns - 1, 0)
// (turn 3) there.
std::vector<Pt> turn_lattice(const std::vector<Pt>& grid, int columns, int rows, int corner);

// Chessboard inner corners (saddle points) of a gray 32F image, refined to
// sub-pixel positions.
std::vector<Pt> chessboard_corners(const Mat& gray);

// Dot centres on the given background (0 white: dark dots; 1 black: bright
// dots), with their areas.
struct Dot {
    Pt centre;
    double area;
};
std::vector<Dot> find_dots(const Mat& gray, int background);

}  // namespace detail
}  // namespace zenv
