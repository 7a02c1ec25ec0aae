// The 2-D code decoders: settings, training and execution over the 2-D
// pipeline (inspection/codes/matrix.cpp), on the whole image or inside given
// rings.

#include <algorithm>
#include <cmath>

#include "inspection/codes/engine.h"
#include "kernels/kernels.h"
#include "zenv/core/detail/polygon_raster.h"
#include "zenv/imgproc/warp.h"
#include "zenv/inspection/code2d.h"

namespace zenv {

namespace {

namespace kernels = lumenfold::geometry::kernels;
using Pt = lumenfold::geometry::detail::Pt;

// The ring's points without a repeated closing point; empty when a
// coordinate is not finite or fewer than three points remain.
std::vector<Pt> ring_points(const lumenfold::geometry::Ring2f& ring) {
    std::vector<Pt> pts;
    for (const auto& p : ring) {
        // One bad point discards the whole ring. The bound of 1e7 keeps the later conversions to
        // int and the number of samples along an edge within range.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 1e7 || std::fabs(p.y) > 1e7) return {};
        pts.push_back({p.x, p.y});
    }
    // A square given as A, B, C, D, A leaves four points; A, B, A leaves two and is refused by the
    // next check.
    if (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
    if (pts.size() < 3) return {};
    return pts;
}

// The corners are four x, y pairs. The fifth step wraps to k % 4 = 0 and repeats the first corner,
// which closes the ring.
lumenfold::geometry::Ring2f closed_ring(const double* corners) {
    lumenfold::geometry::Ring2f ring;
    for (int k = 0; k < 5; ++k)
        ring.push_back(lumenfold::geometry::Point2f(float(corners[2 * (k % 4)]), float(corners[2 * (k % 4) + 1])));
    return ring;
}

Code2DResult result_of(const codes::MatrixRead& r) {
    Code2DResult out;
    // Set without a look at r.ok, so a failed read must not be passed in; execute tests ok itself
    // for reads inside rings.
    out.valid = true;
    out.code_string = r.text;
    out.raw_result = r.bytes;
    out.boundary = closed_ring(r.corners);
    return out;
}

// The median of the pixels on a ring's edges (its background), within the
// image.
int ring_background(const Mat& gray, const std::vector<Pt>& pts) {
    std::vector<uchar> values;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Pt& a = pts[i];
        const Pt& b = pts[(i + 1) % pts.size()];
        // About one sample per pixel of the edge, and at least one when two points coincide. An
        // edge from (0, 0) to (3, 4) has length 5 and gives t = 0, 0.2, 0.4, 0.6 and 0.8; its end
        // point is left to the next edge.
        const int steps = std::max(1, int(std::ceil(std::hypot(b.x - a.x, b.y - a.y))));
        for (int k = 0; k < steps; ++k) {
            const double t = double(k) / steps;
            const int x = int(std::lround(a.x + t * (b.x - a.x))), y = int(std::lround(a.y + t * (b.y - a.y)));
            if (x >= 0 && y >= 0 && x < gray.cols && y < gray.rows) values.push_back(gray.ptr(y)[x]);
        }
    }
    // A ring whose edges lie wholly outside the image counts as having a white background.
    if (values.empty()) return 255;
    // Only the middle element has to be in place, so a partial sort is enough. For an even count
    // this is the upper of the two middle values.
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Reads the code inside a ring: the pixels outside it take its background,
// the search runs over its bounding rectangle, then (when it finds nothing)
// the ring's smallest rectangle is read as one box.
codes::MatrixRead read_in_ring(const Mat& gray, const std::vector<Pt>& pts, const codes::MatrixSettings& settings,
                               const codes::Deadline& deadline) {
    codes::MatrixRead none;
    double x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (const Pt& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    // The bounds are clipped to the image, the upper ones being exclusive. A ring from x = 2.5 to
    // 10.2 gives ix0 = 2 and ix1 = 11 + 1 = 12.
    const int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
    const int ix1 = std::min(gray.cols, int(std::ceil(x1)) + 1), iy1 = std::min(gray.rows, int(std::ceil(y1)) + 1);
    // Also catches a ring outside the image, where the clipped width or height is zero or
    // negative.
    if (ix1 - ix0 < 4 || iy1 - iy0 < 4) return none;
    // Cloned because the pixels outside the ring are overwritten below; gray may be the caller's
    // own image and is read again for other rings.
    Mat sub = gray(Rect(ix0, iy0, ix1 - ix0, iy1 - iy0)).clone();
    Mat mask(sub.rows, sub.cols, ZN_8UC1, Scalar(0));
    raster::Area area;
    raster::RealPolygon poly;
    // The mask has the size of the cut-out, so the ring is moved to the cut-out's origin.
    for (const Pt& p : pts) poly.outer.push_back({p.x - ix0, p.y - iy0});
    area.real_polygons.push_back(poly);
    raster::write_mask(area, mask, 255);
    // Taken from the full image, because pts are still in its coordinates.
    const uchar bg = uchar(ring_background(gray, pts));
    for (int y = 0; y < sub.rows; ++y) {
        uchar* s = sub.ptr(y);
        const uchar* m = mask.ptr(y);
        for (int x = 0; x < sub.cols; ++x)
            if (!m[x]) s[x] = bg;
    }
    codes::MatrixRead r;
    const std::vector<codes::MatrixRead> reads = codes::read_matrix_image(sub, settings, deadline, mask);
    if (!reads.empty()) {
        // A ring yields one code at most: further reads inside it are dropped.
        r = reads.front();
    } else {
        std::vector<Pt> local;
        for (const Pt& p : pts) local.push_back({p.x - ix0, p.y - iy0});
        // The hull comes back as indices into local, so its points are gathered in that order
        // before the rectangle is fitted.
        const std::vector<std::size_t> hull = kernels::convex_hull(local.data(), local.size());
        std::vector<Pt> hp;
        for (std::size_t i : hull) hp.push_back(local[i]);
        const kernels::MinRect mr = kernels::min_area_rect(hp.data(), hp.size());
        codes::Box box;
        box.cx = mr.center.x;
        box.cy = mr.center.y;
        box.length = mr.width;
        box.across = mr.height;
        box.angle = mr.angle;
        if (box.length < 4 || box.across < 4) return none;
        r = codes::read_matrix_box(sub, box, settings, deadline);
    }
    // The reads are in the cut-out's coordinates; adding its origin returns the corners to those
    // of gray. execute undoes a reduction only after this.
    if (r.ok)
        for (int k = 0; k < 4; ++k) {
            r.corners[2 * k] += ix0;
            r.corners[2 * k + 1] += iy0;
        }
    return r;
}

// Maps corners of the reduced image back to the full one, with pixel centres at whole coordinates.
// For f = 0.5 a corner at 10 becomes 10.5 / 0.5 - 0.5 = 20.5; execute applies the inverse to the
// rings, (20.5 + 0.5) * 0.5 - 0.5 = 10.
void scale_corners(codes::MatrixRead& r, double f) {
    if (f == 1) return;
    for (double& c : r.corners) c = (c + 0.5) / f - 0.5;
    r.module /= f;
}

}  // namespace

// ---- Code2DDecoderBase ----------------------------------------------------------

Code2DDecoderBase::Code2DDecoderBase(Code2DModelType model)
    : time_limit_(0), user_polarity_(Code2DPolarity::kAnyPolarity), trained_(false), model_type_(int(model)) {}

Code2DDecoderBase::~Code2DDecoderBase() {}

// Takes -1, -1 for any width, or a range with 1 <= min <= max <= 256. A mixed pair such as -1, 10
// is refused and the old range stays.
bool Code2DDecoderBase::set_module_width_range(int min, int max) {
    const bool any = min == -1 && max == -1;
    if (!any && !(min >= 1 && min <= max && max <= 256)) return false;
    params_.module_width_range = Range(min, max);
    return true;
}

void Code2DDecoderBase::get_module_width_range(int& min, int& max) {
    min = params_.module_width_range.start;
    max = params_.module_width_range.end;
}

// Stored twice because training overwrites the one in params_. user_polarity_ keeps the caller's
// choice for the next training and for reset_trained_params, while get_polarity reports the one in
// force.
void Code2DDecoderBase::set_polarity(Code2DPolarity polarity) {
    user_polarity_ = polarity;
    params_.polarity = polarity;
}

Code2DPolarity Code2DDecoderBase::get_polarity() const { return params_.polarity; }

// In milliseconds for one whole call of execute or train; zero or a negative value means no limit.
void Code2DDecoderBase::set_time_limit(int ms) { time_limit_ = ms; }

long Code2DDecoderBase::get_time_limit() const { return time_limit_; }

namespace {

// The formats a decoder of this kind and model type reads.
int formats_of(bool data_matrix, int model) {
    // A specific model type decides alone. Only the others fall back on the decoder's kind, which
    // for a decoder that isn't Data Matrix means QR and Micro QR together.
    switch (model) {
    case int(Code2DModelType::kDMECC200): return codes::format_dm();
    case int(Code2DModelType::kQR):
    case int(Code2DModelType::kQRM1):
    case int(Code2DModelType::kQRM2): return codes::format_qr();
    case int(Code2DModelType::kMicroQR): return codes::format_micro_qr();
    default: return data_matrix ? codes::format_dm() : (codes::format_qr() | codes::format_micro_qr());
    }
}

}  // namespace

namespace {

// What execution reads with: the settings, and once trained the variant that
// read the samples.
codes::MatrixSettings settings_of(bool data_matrix, int model, bool trained, const Code2DDecoderParameter& p) {
    codes::MatrixSettings s;
    s.formats = formats_of(data_matrix, model);
    s.dm = (s.formats & codes::format_dm()) != 0;
    s.polarity = int(p.polarity);
    s.module_min = p.module_width_range.start;
    s.module_max = p.module_width_range.end;
    // Anything but kOnlyBinary asks for the whole preprocessing, including the kbyDeepNet that
    // reset_trained_params stores.
    s.whole = p.control_bit != Code2DPreProcessControlBit::kOnlyBinary;
    // An untrained decoder leaves mirror, turn and scale at the defaults of MatrixSettings.
    if (trained) {
        s.mirror = p.mirrory ? 1 : 0;
        // An increment outside 0 to 7 becomes -1, so the -1 left by a reset passes through
        // unchanged.
        s.turn = p.increment >= 0 && p.increment <= 7 ? p.increment : -1;
        // An amplification of 1, which train stores, is passed on as 0.
        s.scale = p.amplification > 0 && p.amplification != 1 ? p.amplification : 0;
    }
    return s;
}

}  // namespace

// Without rings every code found in the image gives a result. With rings there is exactly one
// result per ring, in the same order, so results[i] belongs to rings[i] even when nothing was
// read. Returns whether at least one code was read.
bool Code2DDecoderBase::execute(const Mat& image, const std::vector<lumenfold::geometry::Ring2f>& rings,
                                std::vector<Code2DResult>& results) {
    results.clear();
    Mat gray;
    if (!codes::gray_of(image, gray)) return false;
    // One deadline covers the call, so all rings draw on the same time.
    const codes::Deadline deadline(time_limit_);
    const codes::MatrixSettings settings =
        settings_of(dynamic_cast<const DMCodeDecoder*>(this) != nullptr, model_type_, trained_, params_);
    // A reduction below 1 reads a smaller copy of the image.
    double f = 1;
    // The -1 that train and reset_trained_params store selects the full size.
    if (params_.reduction > 0 && params_.reduction < 1) {
        Mat small;
        const int w = std::max(1, int(std::lround(gray.cols * params_.reduction)));
        const int h = std::max(1, int(std::lround(gray.rows * params_.reduction)));
        if (resize(gray, small, Size(w, h), 0, 0, kInterArea)) {
            // Taken from the rounded width rather than from the setting: 101 columns at 0.5 give
            // 51, so f is 51 / 101, about 0.505. If the resize fails, f stays 1 and the full image
            // is read.
            f = double(w) / gray.cols;
            gray = small;
        }
    }
    bool any = false;
    if (rings.empty()) {
        for (codes::MatrixRead& r : codes::read_matrix_image(gray, settings, deadline)) {
            scale_corners(r, f);
            results.push_back(result_of(r));
            any = true;
        }
        return any;
    }
    for (const lumenfold::geometry::Ring2f& ring : rings) {
        std::vector<Pt> pts = ring_points(ring);
        codes::MatrixRead r;
        // Once the time is up the remaining rings aren't read, but still get their entries below.
        if (!pts.empty() && !deadline.passed()) {
            for (Pt& p : pts) {
                p.x = (p.x + 0.5) * f - 0.5;
                p.y = (p.y + 0.5) * f - 0.5;
            }
            r = read_in_ring(gray, pts, settings, deadline);
        }
        if (r.ok) {
            scale_corners(r, f);
            results.push_back(result_of(r));
            any = true;
        } else {
            Code2DResult missing;
            // The caller's own ring in full-image coordinates, closed if it wasn't, which lets the
            // caller see which region gave nothing.
            missing.boundary = ring;
            if (missing.boundary.size() > 0 && !(missing.boundary.front() == missing.boundary.back()))
                missing.boundary.push_back(missing.boundary.front());
            results.push_back(std::move(missing));
        }
    }
    return any;
}

// Tries the variants in order and adopts the first that reads a code in every sample. params_ and
// trained_ are written only at that point, so a failed or timed-out training leaves the decoder as
// it was, with texts empty.
bool Code2DDecoderBase::train(const std::vector<Mat>& images, const std::vector<lumenfold::geometry::Ring2f>& rings,
                              std::vector<std::string>& texts) {
    texts.clear();
    // Either no rings at all or one for each image.
    if (images.empty() || (!rings.empty() && rings.size() != images.size())) return false;
    std::vector<Mat> grays(images.size());
    std::vector<std::vector<Pt>> ring_pts(rings.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (!codes::gray_of(images[i], grays[i])) return false;
        if (!rings.empty()) {
            ring_pts[i] = ring_points(rings[i]);
            if (ring_pts[i].empty()) return false;
        }
    }
    const codes::Deadline deadline(time_limit_);
    const bool dm = dynamic_cast<const DMCodeDecoder*>(this) != nullptr;
    Code2DDecoderParameter base = params_;
    // Starts from the caller's polarity, not from one found by an earlier training, which would
    // narrow the search.
    base.polarity = user_polarity_;
    // Asked for as untrained, so that the mirror, turn and scale of an earlier training don't
    // carry over.
    codes::MatrixSettings s = settings_of(dm, model_type_, false, base);
    std::vector<int> turns = {0};
    if (s.dm) turns.push_back(1);
    std::vector<int> polarities;
    // A definite choice by the caller is the only polarity tried; otherwise both are.
    if (int(user_polarity_) == 1 || int(user_polarity_) == 2) {
        polarities = {int(user_polarity_)};
    } else {
        polarities = {int(Code2DPolarity::kDarkInLight), int(Code2DPolarity::kLightInDark)};
    }
    // Variants from the cheapest: plain binarisation before the whole
    // preprocessing, unmirrored before mirrored.
    for (bool whole : {false, true}) {
        // For Data Matrix with an open polarity this makes 2 * 2 * 2 * 2 = 16 variants; formats
        // without Data Matrix have a single turn and make 8.
        for (int turn : turns) {
            for (int polarity : polarities) {
                for (int mirror : {0, 1}) {
                    codes::MatrixSettings v = s;
                    v.whole = whole;
                    v.turn = turn;
                    v.polarity = polarity;
                    v.mirror = mirror;
                    std::vector<std::string> read;
                    for (std::size_t i = 0; i < grays.size(); ++i) {
                        // Running out of time ends the whole training, even if the present variant
                        // has read every sample so far.
                        if (deadline.passed()) return false;
                        codes::MatrixRead r;
                        if (rings.empty()) {
                            const std::vector<codes::MatrixRead> all = codes::read_matrix_image(grays[i], v, deadline);
                            // Without a ring the first code found stands for the image, so a
                            // sample should show just one.
                            if (!all.empty()) r = all.front();
                        } else {
                            r = read_in_ring(grays[i], ring_pts[i], v, deadline);
                        }
                        // One unread sample rules the variant out; the shorter list then fails the
                        // size check below.
                        if (!r.ok) break;
                        read.push_back(r.text);
                    }
                    if (read.size() != grays.size()) continue;
                    // From here on settings_of passes the mirror and turn stored below to
                    // execution.
                    trained_ = true;
                    params_.same_class_count = int(grays.size());
                    params_.version = -1;
                    params_.polarity = Code2DPolarity(polarity);
                    params_.control_bit =
                        whole ? Code2DPreProcessControlBit::kWhole : Code2DPreProcessControlBit::kOnlyBinary;
                    params_.increment = turn;
                    params_.mirrory = mirror == 1;
                    params_.amplification = 1.0f;
                    // The samples were read at full size, so an earlier reduction is switched off
                    // to make execution match.
                    params_.reduction = -1.0f;
                    texts = read;
                    return true;
                }
            }
        }
    }
    return false;
}

// Returns the trained fields to their untrained values and the polarity to the caller's. The
// module width range, time limit and model type are kept.
void Code2DDecoderBase::reset_trained_params() {
    trained_ = false;
    params_.same_class_count = 0;
    params_.version = -1;
    params_.polarity = user_polarity_;
    params_.control_bit = Code2DPreProcessControlBit::kbyDeepNet;
    params_.increment = -1;
    params_.mirrory = false;
    params_.amplification = 1.0f;
    params_.reduction = -1.0f;
}

// ---- The kinds ----------------------------------------------------------------------

DMCodeDecoder::DMCodeDecoder() : Code2DDecoderBase(Code2DModelType::kDMECC200) {}
DMCodeDecoder::~DMCodeDecoder() {}

// kAnyType matches no case in formats_of, so both QR and Micro QR are read until set_model_type
// narrows it.
QRCodeDecoder::QRCodeDecoder() : Code2DDecoderBase(Code2DModelType::kAnyType) {}
QRCodeDecoder::~QRCodeDecoder() {}

// Stored without a check and used from the next execute or train on. An earlier training stays in
// force.
void QRCodeDecoder::set_model_type(Code2DModelType model) { model_type() = int(model); }

// ---- ZnvCode2DDecoder ----------------------------------------------------------------

ZnvCode2DDecoder::ZnvCode2DDecoder() {}
ZnvCode2DDecoder::~ZnvCode2DDecoder() {}

// This class keeps no settings of its own here: each call goes to decoder_, whose ranges and
// return values apply.
bool ZnvCode2DDecoder::set_module_width_range(int min, int max) { return decoder_.set_module_width_range(min, max); }
void ZnvCode2DDecoder::get_module_width_range(int& min, int& max) { decoder_.get_module_width_range(min, max); }
void ZnvCode2DDecoder::set_polarity(Code2DPolarity polarity) { decoder_.set_polarity(polarity); }
Code2DPolarity ZnvCode2DDecoder::get_polarity() const { return decoder_.get_polarity(); }
// The variant found is kept in decoder_, where execute below picks it up.
bool ZnvCode2DDecoder::train(const std::vector<Mat>& images, const std::vector<lumenfold::geometry::Ring2f>& rings,
                             std::vector<std::string>& texts) {
    return decoder_.train(images, rings, texts);
}
void ZnvCode2DDecoder::reset_trained_params() { decoder_.reset_trained_params(); }
void ZnvCode2DDecoder::set_time_limit(int ms) { decoder_.set_time_limit(ms); }
// The narrowing loses nothing, since the limit is set from an int.
int ZnvCode2DDecoder::get_time_limit() const { return int(decoder_.get_time_limit()); }
bool ZnvCode2DDecoder::execute(const Mat& image, const std::vector<lumenfold::geometry::Ring2f>& rings,
                               std::vector<Code2DResult>& results) {
    return decoder_.execute(image, rings, results);
}

}  // namespace zenv
