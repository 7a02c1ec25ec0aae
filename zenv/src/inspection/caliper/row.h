#pragma once

// Rows of calipers along a profile (a segment, an arc or part of an
// ellipse) on the caliper engine: the layout of the calipers, their samples
// (each caliper a bundle of lines along its search direction, one per
// sample across it, so that curved profiles project along the curve), mask
// regions, and the edges of every caliper. Rules in
// docs/architecture/edge-finders.md.

#include <cstdint>
#include <vector>

#include "inspection/caliper/engine.h"
#include "lumenfold/geometry/ellipse.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "zenv/core/mat.h"
#include "zenv/inspection/edge_defs.h"

namespace zenv {
namespace caliper {

// The calipers of a row. Caliper k searches from axis point c_k along the
// unit direction u_k; its samples lie on m lines (one per sample across it),
// each of n samples one pixel apart, sample i at offset s0 + i along the
// search. An edge at offset s lies at c_k + s u_k.
struct Row {
    int count = 0;
    int n = 0;
    int m = 0;
    double s0 = 0;
    double height = 0;  // the search length
    double width = 0;   // the projection width
    std::vector<double> lines;  // per line: start x, y, step x, y
    std::vector<double> axis;   // per caliper: c x, y, u x, y

    // The caliper's rectangle: centre c_k, w the search length along u_k, h
    // its width.
    lumenfold::geometry::RotateRect2f box(int k) const;
    std::vector<lumenfold::geometry::RotateRect2f> boxes() const;
};

// The centres of a row's calipers along a profile of length `len`, measured
// from its start, and the calipers' width. Fixed: calipers of `width` px,
// `space` px apart, as many as fit, the group centred. Automatic: max(5,
// round(len / 10)) calipers (floor(len) when len < 5), each three quarters
// of the pitch wide. Raises ArgumentsError naming `what` for more than 2^26
// calipers.
struct Spacing {
    double width = 0;
    std::vector<double> centres;
};
Spacing spacing(double len, int width, int space, bool automatic, const char *what, const char *func);

// The layouts. Each checks the row's sample count against the 2^26 cap
// (ArgumentsError naming `what`) and gives a row of no calipers for a
// degenerate profile (not finite, of no length) or a search length below 1.
// Segment: calipers centred on p0 -> p1, searching at +90° to it.
Row line_row(double x0, double y0, double x1, double y1, double height, const Spacing &sp, const char *what,
             const char *func);
// Arc about (cx, cy) of radius r from angle a1 over `sweep` (radians,
// turning +x toward +y): radial calipers searching outward, spaced along the
// arc at its radius.
Row arc_row(double cx, double cy, double r, double a1, double sweep, double height, const Spacing &sp,
            const char *what, const char *func);
// Ellipse from polar angle a1 over `sweep` about its centre: calipers along
// its normals (outward, or inward when `inward`), spaced along its perimeter.
Row ellipse_row(const lumenfold::geometry::Ellipse2f &e, double a1, double sweep, double height, bool inward,
                const Spacing &sp, const char *what, const char *func);

// The length of a profile: the arc length of an ellipse between two polar
// angles.
double ellipse_length(const lumenfold::geometry::Ellipse2f &e, double a1, double sweep);

// One edge of a caliper of a row.
struct RowEdge {
    double offset;       // along the caliper's search direction
    double contrast;
    double sensitivity;  // 100 contrast / the caliper's strongest contrast
    double score;        // contrast over the depth's full range, at most 1
    EdgePolarityType polarity;  // along the search direction
    double x, y;         // its point
};

// The edges of every caliper (the extrema of the derivative at or above the
// contrast threshold in the image's depth, in order along the search
// direction); `usable` 0 for a caliper whose samples the mask covers
// entirely. False for an image the engine cannot read.
struct RowEdges {
    std::vector<std::vector<RowEdge>> edges;
    std::vector<unsigned char> usable;
};
bool row_edges(const Mat &image, const Row &row, const lumenfold::geometry::MultiPolygon2f &mask, int half,
               const GreyLevel &contrast_threshold, RowEdges &out);

// ---- edges in a find direction ---------------------------------------------------

// An edge as seen walking in a find direction: its place in the walk and its
// polarity along the walk (left to right: along the search direction; right
// to left: against it; centre outward: from the caliper's centre to either
// end; outside in: from either end to the centre).
struct WalkEdge {
    RowEdge edge;
    double key;                 // ascending along the walk
    EdgePolarityType polarity;  // along the walk
};

bool find_direction_known(FindDirectionType d);
// The edges of one caliper in walk order.
std::vector<WalkEdge> walk(const std::vector<RowEdge> &edges, FindDirectionType d);

}  // namespace caliper
}  // namespace zenv
