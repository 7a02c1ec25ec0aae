// The boundary tracer: border following (Suzuki and Abe) over a zero-padded
// int32 copy of a pixel set, 8-connected foreground, 4-connected holes.
//
// Each border gets a number (2, 3, ...; 1 is the frame, a hole border around
// everything). Following a border marks its pixels: -number where the pixel
// to the east was examined and found background, +number where it was still
// an unvisited 1. The raster scan starts an outer border at a 1 with
// background to its west and a hole border at a foreground pixel with
// background to its east, unless the marks show the border was followed
// already; the last border number met on the row (LNBD) gives the parent.

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/mat/mat_internal.h"
#include "zenv/imgproc/detail/pixel_runs.h"

namespace zenv {
namespace runs {

namespace {

constexpr char kFile[] = ZN_SOURCE_FILE;

// The padded image: width w + 2, height h + 2; pixel (x, y) of the set's
// window at index (y + 1) * stride + x + 1.
struct Canvas {
    std::vector<int> f;
    int stride = 0;
    int rows = 0;
    Point origin;  // set coordinates of the window's (0, 0), offset included
};

// Directions counter-clockwise as drawn: E, NE, N, NW, W, SW, S, SE.
const int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
const int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

std::vector<Border> follow_all(Canvas& c) {
    std::vector<Border> out;
    std::vector<int> types;    // per border number: 1 hole, 0 outer
    std::vector<int> parents;  // per border number
    types.push_back(1);        // number 0: unused
    parents.push_back(-1);
    types.push_back(1);  // number 1: the frame
    parents.push_back(-1);
    int* f = c.f.data();
    const int stride = c.stride;
    int off[8];
    for (int d = 0; d < 8; ++d) off[d] = kDx[d] + kDy[d] * stride;
    int nbd = 1;
    for (int y = 1; y < c.rows - 1; ++y) {
        int lnbd = 1;
        const int row = y * stride;
        for (int x = 1; x < stride - 1; ++x) {
            const int i = row + x;
            const int v = f[i];
            if (v == 0) continue;
            int from = -1;  // direction of the background neighbour the border starts from
            bool hole = false;
            if (v == 1 && f[i - 1] == 0) {
                from = 4;
            } else if (v >= 1 && f[i + 1] == 0) {
                from = 0;
                hole = true;
                if (v > 1) lnbd = v;
            }
            if (from >= 0) {
                ++nbd;
                // Parent by the type of the last border met on this row.
                const int ptype = types[size_t(lnbd)];
                const int parent = (hole == (ptype == 1)) ? parents[size_t(lnbd)] : lnbd;
                types.push_back(hole ? 1 : 0);
                parents.push_back(parent);
                Border b;
                b.hole = hole;
                b.parent = parent;  // a border number for now
                const int px = x - 1 + c.origin.x, py = y - 1 + c.origin.y;
                b.points.push_back(Point(px, py));
                // (3.1) clockwise from the background neighbour for a first
                // foreground neighbour.
                int d1 = -1;
                for (int k = 0; k < 8; ++k) {
                    const int d = (from - k + 8) & 7;
                    if (f[i + off[d]] != 0) {
                        d1 = d;
                        break;
                    }
                }
                if (d1 < 0) {
                    f[i] = -nbd;
                } else {
                    const int i1 = i + off[d1];
                    int i3 = i, d2 = d1;  // d2: direction from i3 to the previous pixel
                    int cx = px, cy = py;
                    for (;;) {
                        // (3.3) counter-clockwise from the one after the previous pixel.
                        bool east_empty = false;
                        int d4 = d2;
                        for (int k = 1; k <= 8; ++k) {
                            const int d = (d2 + k) & 7;
                            if (f[i3 + off[d]] != 0) {
                                d4 = d;
                                break;
                            }
                            if (d == 0) east_empty = true;
                        }
                        const int i4 = i3 + off[d4];
                        // (3.4) marks.
                        if (east_empty) f[i3] = -nbd;
                        else if (f[i3] == 1) f[i3] = nbd;
                        // (3.5) back at the start, about to repeat the first step.
                        if (i4 == i && i3 == i1) break;
                        cx += kDx[d4];
                        cy += kDy[d4];
                        i3 = i4;
                        d2 = (d4 + 4) & 7;
                        b.points.push_back(Point(cx, cy));
                    }
                }
                out.push_back(std::move(b));
            }
            const int w = f[i];
            if (w != 1) lnbd = std::abs(w);
        }
    }
    for (Border& b : out) b.parent = b.parent >= 2 ? b.parent - 2 : -1;
    return out;
}

}  // namespace

std::vector<Border> trace(const PixelSet& set, Point offset) {
    if (set.empty()) return {};
    const Rect box = set.bounds();
    if ((std::int64_t(box.width) + 2) * (std::int64_t(box.height) + 2) > kMaxPixels * 4)
        detail::bad_argument("The pixel set spans more than 2^28 pixels", "zenv::runs::trace", kFile, __LINE__);
    Canvas c;
    c.stride = box.width + 2;
    c.rows = box.height + 2;
    c.origin = Point(box.x + offset.x, box.y + offset.y);
    c.f.assign(size_t(c.stride) * size_t(c.rows), 0);
    for (const Run& r : set.runs) {
        int* row = c.f.data() + size_t(r.y - box.y + 1) * size_t(c.stride) + 1 - box.x;
        std::fill(row + r.x0, row + r.x1, 1);
    }
    return follow_all(c);
}

std::vector<Border> trace(const Mat& image, Point offset) {
    if (image.dims > 2 || (image.type() != ZN_8UC1 && image.type() != ZN_32SC1))
        detail::bad_argument("The image must be a two-dimensional 8UC1 or 32SC1 array", "zenv::runs::trace", kFile,
                             __LINE__);
    if (image.empty()) return {};
    Canvas c;
    c.stride = image.cols + 2;
    c.rows = image.rows + 2;
    c.origin = offset;
    c.f.assign(size_t(c.stride) * size_t(c.rows), 0);
    for (int y = 0; y < image.rows; ++y) {
        int* dst = c.f.data() + size_t(y + 1) * size_t(c.stride) + 1;
        if (image.depth() == ZN_8U) {
            const uchar* src = image.ptr(y);
            for (int x = 0; x < image.cols; ++x) dst[x] = src[x] != 0;
        } else {
            const int* src = reinterpret_cast<const int*>(image.ptr(y));
            for (int x = 0; x < image.cols; ++x) dst[x] = src[x] != 0;
        }
    }
    return follow_all(c);
}

lumenfold::geometry::MultiPolygon2i to_polygons(const std::vector<Border>& borders) {
    using lumenfold::geometry::Point2i;
    using lumenfold::geometry::Polygon2i;
    using lumenfold::geometry::Ring2i;
    auto ring_of = [](const Border& b) {
        Ring2i r;
        r.reserve(b.points.size() + 1);
        for (const Point& p : b.points) r.push_back(Point2i(p.x, p.y));
        r.push_back(r.front());
        return r;
    };
    lumenfold::geometry::MultiPolygon2i out;
    std::vector<int> polygon_of(borders.size(), -1);
    for (size_t i = 0; i < borders.size(); ++i) {
        const Border& b = borders[i];
        if (!b.hole) {
            polygon_of[i] = int(out.size());
            Polygon2i p;
            p.outer = ring_of(b);
            out.push_back(std::move(p));
        } else if (b.parent >= 0 && polygon_of[size_t(b.parent)] >= 0) {
            out[size_t(polygon_of[size_t(b.parent)])].inners.push_back(ring_of(b));
        }
    }
    return out;
}

lumenfold::geometry::MultiPolygon2i to_polygons(const PixelSet& set) { return to_polygons(trace(set)); }

}  // namespace runs
}  // namespace zenv
