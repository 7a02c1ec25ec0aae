// The one extraction pipeline of both blob extractors (pipeline.h).
//
// The regions of one extraction are the 8-connected parts of the foreground
// ("parts"), the holes of the foreground (4-connected background parts that
// the foreground encloses, clipped to the area) and, when asked for, the
// background of the area outside every hole. Their nesting comes from the
// regions alone, never from the area's border: the pixel above a hole's
// first pixel (in raster order) belongs to the part that encloses it, and the
// pixel above a part's first pixel to the hole that encloses it, or to the
// background outside every hole (the frame of the foreground's box counts as
// that background, so the look-up never leaves the labelled pixels). A part
// outside every hole lies in the piece of that background, clipped to the
// area, that it borders, when it borders exactly one.

#include "inspection/blob/pipeline.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/parallel/parallel.h"
#include "zenv/imgproc/defs.h"
#include "zenv/imgproc/threshold.h"

namespace zenv {
namespace blobs {

namespace {

constexpr int kNone = -1;

bool is_rectangle(const runs::PixelSet& area, const Rect& box) {
    if (area.runs.size() != size_t(box.height)) return false;
    for (const runs::Run& r : area.runs)
        if (r.x0 != box.x || r.x1 != box.x + box.width) return false;
    return true;
}

// Mean and standard deviation of the image's pixels in the area.
template <class T>
void area_stats(const Mat& image, const runs::PixelSet& area, double& mean, double& sd) {
    double n = 0, sum = 0;
    for (const runs::Run& r : area.runs) {
        const T* p = reinterpret_cast<const T*>(image.ptr(r.y));
        for (int x = r.x0; x < r.x1; ++x) sum += double(p[x]);
        n += r.x1 - r.x0;
    }
    mean = n > 0 ? sum / n : 0;
    double dev = 0;
    for (const runs::Run& r : area.runs) {
        const T* p = reinterpret_cast<const T*>(image.ptr(r.y));
        for (int x = r.x0; x < r.x1; ++x) dev += (double(p[x]) - mean) * (double(p[x]) - mean);
    }
    sd = n > 0 ? std::sqrt(dev / n) : 0;
}

void mean_sd(const Mat& image, const runs::PixelSet& area, double& mean, double& sd) {
    switch (image.depth()) {
        case ZN_8U: area_stats<uchar>(image, area, mean, sd); break;
        case ZN_8S: area_stats<schar>(image, area, mean, sd); break;
        case ZN_16U: area_stats<ushort>(image, area, mean, sd); break;
        case ZN_16S: area_stats<short>(image, area, mean, sd); break;
        case ZN_32S: area_stats<int>(image, area, mean, sd); break;
        case ZN_32F: area_stats<float>(image, area, mean, sd); break;
        case ZN_64F: area_stats<double>(image, area, mean, sd); break;
        default: {
            Mat wide;
            image.convert_to(wide, ZN_32F);
            area_stats<float>(wide, area, mean, sd);
            break;
        }
    }
}

// The foreground of the area's box, in image coordinates, not yet clipped
// to the area.
runs::PixelSet segment(const Mat& image, const runs::PixelSet& area, const Rect& box, const Segmentation& s) {
    runs::PixelSet fg;
    switch (s.mode) {
        case Segmentation::kThreshold: fg = runs::threshold(image(box), s.lo, HUGE_VAL, s.invert); break;
        case Segmentation::kRange: fg = runs::threshold(image(box), s.lo, s.hi, s.invert); break;
        case Segmentation::kMeanStdDev: {
            double mean = 0, sd = 0;
            mean_sd(image, area, mean, sd);
            fg = runs::threshold(image(box), mean - s.a * sd, mean + s.b * sd, s.invert);
            break;
        }
        case Segmentation::kAdaptive: {
            // The local means of the box, read from the image around it (the
            // image's own border replicated), as one pass over the whole image
            // would give them.
            const int g = s.block / 2;
            const int x0 = std::max(0, box.x - g), y0 = std::max(0, box.y - g);
            const int x1 = std::min(image.cols, box.x + box.width + g), y1 = std::min(image.rows, box.y + box.height + g);
            Mat mask;
            adaptive_threshold(image(Rect(x0, y0, x1 - x0, y1 - y0)), mask, 255, kAdaptiveThresholdMeanC,
                               s.invert ? kThresholdBinaryInverse : kThresholdBinary, s.block, s.c);
            fg = runs::from_mask(mask(Rect(box.x - x0, box.y - y0, box.width, box.height)));
            break;
        }
    }
    return runs::translate(fg, box.x, box.y);
}

// The runs of `set` clipped to the indexed area.
runs::PixelSet clip(const std::vector<runs::Run>& set, const RunIndex& area) {
    runs::PixelSet out;
    out.runs.reserve(set.size());
    for (const runs::Run& r : set) area.pieces(r.y, r.x0, r.x1, out.runs);
    return out;
}

// Groups the runs of a labelled set by label.
std::vector<std::vector<runs::Run>> group(const runs::PixelSet& set, const std::vector<int>& labels, int n) {
    std::vector<size_t> count(static_cast<size_t>(n), 0);
    for (int l : labels) ++count[size_t(l)];
    std::vector<std::vector<runs::Run>> parts(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) parts[size_t(i)].reserve(count[size_t(i)]);
    for (size_t i = 0; i < set.runs.size(); ++i) parts[size_t(labels[i])].push_back(set.runs[i]);
    return parts;
}

// One region of the extraction.
struct Found {
    enum Type { kPart, kHole, kOutsidePiece } type;
    runs::PixelSet set;
    int parent = kNone;  // index into the regions
    int y = 0, x = 0;    // first pixel
};

bool before(const Found& a, const Found& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

}  // namespace

double measure(const features::Features& f, unsigned char label, Measure m) {
    const Rect& b = f.bounds();
    switch (m) {
        case Measure::kLabel: return label;
        case Measure::kArea: return f.area();
        case Measure::kAngle: return f.orientation();
        case Measure::kBoxCenterX: return f.geom_center().x;
        case Measure::kBoxCenterY: return f.geom_center().y;
        case Measure::kBoxX: return b.x;
        case Measure::kBoxY: return b.y;
        case Measure::kBoxRight: return f.empty() ? 0 : b.x + b.width - 1;
        case Measure::kBoxBottom: return f.empty() ? 0 : b.y + b.height - 1;
        case Measure::kBoxWidth: return b.width;
        case Measure::kBoxHeight: return b.height;
        case Measure::kMassCenterX: return f.moments().cx;
        case Measure::kMassCenterY: return f.moments().cy;
        case Measure::kRectLong: return f.min_rect().width;
        case Measure::kRectShort: return f.min_rect().height;
        case Measure::kRectCenterX: return f.min_rect().center.x;
        case Measure::kRectCenterY: return f.min_rect().center.y;
        case Measure::kRectAngle: return f.min_rect().angle;
        case Measure::kCircularity: return f.circularity();
        case Measure::kRectangularity: return f.rectangularity();
        case Measure::kBoundaryLength: return double(f.outline_count());
        case Measure::kPerimeter: return f.outline_length();
    }
    return 0;
}

MorphStep morph_step(int op, int shape, const Size& size, const char* func) {
    if (op < kMorphologyErode || op > kMorphologyHitMiss) blob_error("Unknown morphology operation", func, __LINE__);
    if (shape < kMorphologyRect || shape > kMorphologyEllipse) blob_error("Unknown element shape", func, __LINE__);
    if (size.width < 1 || size.height < 1) blob_error("The element size must be at least 1 x 1", func, __LINE__);
    if (double(size.width) * size.height > double(runs::kMaxPixels))
        blob_error("The element spans more than 2^26 pixels", func, __LINE__);
    MorphStep step;
    step.op = op;
    if (shape == kMorphologyRect) {
        step.rect_w = size.width;
        step.rect_h = size.height;
    } else {
        step.element = runs::element_runs(shape, size);
    }
    return step;
}

runs::PixelSet apply_morphology(runs::PixelSet set, const std::vector<MorphStep>& steps, const runs::PixelSet* area) {
    for (const MorphStep& m : steps) {
        auto dilate = [&](const runs::PixelSet& s) {
            return m.rect_w > 0 ? runs::dilate_rect(s, m.rect_w, m.rect_h) : runs::dilate(s, m.element);
        };
        auto erode = [&](const runs::PixelSet& s) {
            return m.rect_w > 0 ? runs::erode_rect(s, m.rect_w, m.rect_h) : runs::erode(s, m.element);
        };
        switch (m.op) {
            case kMorphologyErode:
            case kMorphologyHitMiss:  // an element of ones only: every pixel must be foreground
                set = erode(set);
                break;
            case kMorphologyDilate: set = dilate(set); break;
            case kMorphologyOpen: set = dilate(erode(set)); break;
            case kMorphologyClose: set = erode(dilate(set)); break;
            case kMorphologyGradient: set = runs::subtract(dilate(set), erode(set)); break;
            case kMorphologyTopHat: set = runs::subtract(set, dilate(erode(set))); break;
            default: set = runs::subtract(erode(dilate(set)), set); break;  // black hat
        }
        if (area) set = runs::intersect(set, *area);
    }
    return set;
}

bool extract(const Mat& image, const runs::PixelSet& roi, const Settings& st, std::vector<Item>& out) {
    out.clear();
    if (image.empty() || image.dims > 2 || image.channels() != 1) return false;
    if (st.seg.mode == Segmentation::kAdaptive && image.depth() != ZN_8U) return false;
    const runs::PixelSet area = st.mask ? runs::intersect(roi, *st.mask) : roi;
    if (area.empty()) return false;
    const Rect box = area.bounds();
    const bool rect_area = is_rectangle(area, box);

    // Foreground within the area, after the morphology steps.
    runs::PixelSet fg = segment(image, area, box, st.seg);
    if (!rect_area) fg = clip(fg.runs, RunIndex(area));
    fg = apply_morphology(std::move(fg), st.morph, &area);
    extract_set(fg, area, st, st.gray ? &image : nullptr, out);
    return true;
}

void extract_set(const runs::PixelSet& fg, const runs::PixelSet& area, const Settings& st, const Mat* image,
                 std::vector<Item>& out) {
    out.clear();
    if (area.empty()) return;
    const Rect box = area.bounds();
    const bool rect_area = is_rectangle(area, box);
    const RunIndex area_index(area);

    // Parts and holes.
    std::vector<int> part_of;
    const int n_parts = runs::label_runs(fg, 8, part_of);
    const std::vector<std::vector<runs::Run>> parts = group(fg, part_of, n_parts);
    runs::PixelSet bg;
    std::vector<int> bg_of;
    int n_bg = 0;
    if (!fg.empty()) {
        const Rect fb = fg.bounds();
        bg = runs::complement(fg, Rect(fb.x - 1, fb.y - 1, fb.width + 2, fb.height + 2));
        n_bg = runs::label_runs(bg, 4, bg_of);  // 0: the outside, first in raster order
    }
    const std::vector<std::vector<runs::Run>> bgs = n_bg ? group(bg, bg_of, n_bg) : std::vector<std::vector<runs::Run>>();

    std::vector<Found> regions;
    regions.reserve(size_t(n_parts) + size_t(std::max(0, n_bg - 1)));
    std::vector<int> part_region(static_cast<size_t>(n_parts)), hole_region(static_cast<size_t>(std::max(n_bg, 1)), kNone);
    for (int i = 0; i < n_parts; ++i) {
        Found r{Found::kPart, runs::PixelSet{parts[size_t(i)]}};
        r.y = r.set.runs.front().y;
        r.x = r.set.runs.front().x0;
        part_region[size_t(i)] = int(regions.size());
        regions.push_back(std::move(r));
    }
    const RunIndex fg_index(fg);
    for (int h = 1; h < n_bg; ++h) {
        const runs::Run first = bgs[size_t(h)].front();
        Found r{Found::kHole, rect_area ? runs::PixelSet{bgs[size_t(h)]} : clip(bgs[size_t(h)], area_index)};
        // The part holding the pixel above the hole's first pixel encloses it.
        const long above = fg_index.find(first.x0, first.y - 1);
        r.parent = above >= 0 ? part_region[size_t(part_of[size_t(above)])] : kNone;
        if (r.set.empty()) {
            // A hole outside the area: what it holds belongs to its part.
            hole_region[size_t(h)] = -2 - r.parent;
            continue;
        }
        r.y = r.set.runs.front().y;
        r.x = r.set.runs.front().x0;
        hole_region[size_t(h)] = int(regions.size());
        regions.push_back(std::move(r));
    }
    // Background outside every hole.
    runs::PixelSet outside;
    std::vector<int> piece_of;
    int n_pieces = 0;
    const bool want_outside = st.kinds & (kOutside | kWholeArea);
    if (want_outside) {
        std::vector<const runs::PixelSet*> taken{&fg};
        for (const Found& r : regions)
            if (r.type == Found::kHole) taken.push_back(&r.set);
        outside = runs::subtract(area, runs::unite(taken));
        if (st.kinds & kOutside) n_pieces = runs::label_runs(outside, 4, piece_of);
    }
    const RunIndex bg_index(bg), outside_index(outside);
    std::vector<int> piece_region(static_cast<size_t>(n_pieces));
    if (n_pieces) {
        const std::vector<std::vector<runs::Run>> pieces = group(outside, piece_of, n_pieces);
        for (int i = 0; i < n_pieces; ++i) {
            Found r{Found::kOutsidePiece, runs::PixelSet{pieces[size_t(i)]}};
            r.y = r.set.runs.front().y;
            r.x = r.set.runs.front().x0;
            piece_region[size_t(i)] = int(regions.size());
            regions.push_back(std::move(r));
        }
    }
    // A part's parent: the hole holding the pixel above its first pixel; a
    // part outside every hole lies in the outside piece it borders when it
    // borders exactly one (parts that cut the outside apart, or border none
    // of it within the area, have none), whichever border of the area it
    // touches.
    std::vector<long> near;
    for (int i = 0; i < n_parts; ++i) {
        Found& r = regions[size_t(part_region[size_t(i)])];
        const long b = bg_index.find(r.x, r.y - 1);
        const int label = b >= 0 ? bg_of[size_t(b)] : 0;
        if (label > 0) {
            const int h = hole_region[size_t(label)];
            r.parent = h >= 0 ? h : -2 - h;
        } else if (n_pieces) {
            near.clear();
            for (const runs::Run& run : r.set.runs) {
                outside_index.touching(run.y - 1, run.x0, run.x1, near);
                outside_index.touching(run.y + 1, run.x0, run.x1, near);
                outside_index.touching(run.y, run.x0 - 1, run.x0, near);
                outside_index.touching(run.y, run.x1, run.x1 + 1, near);
            }
            int piece = kNone;
            for (long k : near) {
                const int q = piece_of[size_t(k)];
                if (piece == kNone) {
                    piece = q;
                } else if (q != piece) {
                    piece = kNone;
                    break;
                }
            }
            r.parent = piece == kNone ? kNone : piece_region[size_t(piece)];
        }
    }

    // Raster order of the first pixels; parents come first.
    std::vector<int> order(regions.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return before(regions[size_t(a)], regions[size_t(b)]); });

    // Hole filling: a hole whose area with everything inside it lies within
    // the bounds joins its part, with everything inside it.
    std::vector<int> absorbed(regions.size(), kNone);
    if (st.fill) {
        std::vector<double> inside(regions.size(), 0);
        for (size_t k = order.size(); k-- > 0;) {
            const Found& r = regions[size_t(order[k])];
            inside[size_t(order[k])] += double(r.set.area());
            if (r.parent >= 0) inside[size_t(r.parent)] += inside[size_t(order[k])];
        }
        for (int i : order) {
            const Found& r = regions[size_t(i)];
            if (r.parent < 0) continue;
            const int p = r.parent;
            if (absorbed[size_t(p)] != kNone) {
                absorbed[size_t(i)] = absorbed[size_t(p)];
            } else if (r.type == Found::kHole && inside[size_t(i)] >= st.fill_lo && inside[size_t(i)] <= st.fill_hi) {
                absorbed[size_t(i)] = p;
            }
        }
        std::vector<std::vector<const runs::PixelSet*>> joined(regions.size());
        for (size_t i = 0; i < regions.size(); ++i)
            if (absorbed[i] != kNone) joined[size_t(absorbed[i])].push_back(&regions[i].set);
        for (size_t i = 0; i < regions.size(); ++i) {
            if (joined[i].empty()) continue;
            joined[i].push_back(&regions[i].set);
            regions[i].set = runs::unite(joined[i]);
        }
    }

    // The listed items and their nearest listed ancestors.
    std::vector<int> item_of(regions.size(), kNone);
    std::vector<runs::PixelSet> sets;
    std::vector<unsigned char> labels;
    std::vector<int> region_of_item;
    const bool whole = st.kinds & kWholeArea;
    if (whole) {
        sets.push_back(outside);
        labels.push_back(0);
        region_of_item.push_back(kNone);
    }
    if (st.kinds & kSingle) {
        std::vector<const runs::PixelSet*> all{&fg};
        for (size_t i = 0; i < regions.size(); ++i)
            if (absorbed[i] != kNone) all.push_back(&regions[i].set);
        sets.push_back(all.size() == 1 ? fg : runs::unite(all));
        labels.push_back(255);
        region_of_item.push_back(kNone);
    }
    for (int i : order) {
        const Found& r = regions[size_t(i)];
        if (absorbed[size_t(i)] != kNone) continue;
        const bool listed = (r.type == Found::kPart && (st.kinds & kForeground)) ||
                            (r.type == Found::kHole && (st.kinds & kHoles)) || r.type == Found::kOutsidePiece;
        if (!listed || double(r.set.area()) < st.min_area) continue;
        item_of[size_t(i)] = int(sets.size());
        sets.push_back(r.set);
        labels.push_back(r.type == Found::kPart ? 255 : 0);
        region_of_item.push_back(i);
    }
    out.resize(sets.size());
    for (size_t k = 0; k < sets.size(); ++k) {
        Item& it = out[k];
        it.label = labels[k];
        const int i = region_of_item[k];
        if (i < 0) continue;
        int p = regions[size_t(i)].parent;
        while (p >= 0 && item_of[size_t(p)] == kNone) p = regions[size_t(p)].parent;
        it.parent = p >= 0 ? item_of[size_t(p)] : (whole ? 0 : kNone);
    }
    regions.clear();

    // Shapes, clipping and grey values, blob by blob.
    const runs::PixelSet edge = rect_area ? runs::subtract(area, runs::rectangle(Rect(box.x + 1, box.y + 1, box.width - 2,
                                                                                         box.height - 2)))
                                          : runs::subtract(area, runs::erode_rect(area, 3, 3));
    const RunIndex edge_index(edge);
    // Per run: the look-up in the edge's rows and the shape's copy; per pixel
    // of a blob the grey statistics read it once.
    double run_count = 0, pixels = 0;
    for (const runs::PixelSet& s : sets) {
        run_count += double(s.runs.size());
        if (image) pixels += double(s.area());
    }
    const detail::Work work = detail::Work::ops(20.0 * run_count) + detail::Work::ops(4.0 * pixels);
    detail::parallel_run(0, std::int64_t(out.size()), work, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t k = lo; k < hi; ++k) {
            Item& it = out[size_t(k)];
            runs::PixelSet& s = sets[size_t(k)];
            for (const runs::Run& r : s.runs)
                if (edge_index.overlaps(r.y, r.x0, r.x1)) {
                    it.clipped = true;
                    break;
                }
            if (image) gray_of(*image, s, it.gray);
            it.shape = make_shape(std::move(s));
        }
    });
}

}  // namespace blobs
}  // namespace zenv
