// The byte stream of a TemplateMatchModel (format in
// docs/architecture/matching.md, "Model stream"): written by serialize,
// read back by deserialize into a new implementation that replaces the
// model's only when every byte checked out.

#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>

#include "core/system/raise.h"
#include "inspection/matching/model_data.h"
#include "zenv/core/base_defs.h"
#include "zenv/core/defs.h"

namespace zenv {
namespace matching {
namespace {

// Saves a model to a binary stream and rebuilds it from one. Writer and Reader are mirror images:
// fields carry no tags, so both sides must name the same fields in the same order and width, and a
// change to one needs the same change in the other and a new version number. Lists are preceded by
// their count, which the reader holds against the bytes left before allocating. Reading fills
// local objects and swaps them in under the model's lock at the very end, so an exception on the
// way leaves the model as it was.
const char kMagic[4] = {'Z', 'N', 'T', 'M'};
constexpr std::uint32_t kVersion = 1;
const char kFile[] = ZN_SOURCE_FILE;
const char kFunc[] = "zenv::TemplateMatchModel::deserialize";

class Writer {
public:
    explicit Writer(std::stringstream& s) : s_(s) {}
    // Writes the value's bytes in the machine's own byte order. Callers name the type explicitly
    // so that the width in the stream is fixed.
    template <class T>
    void put(T v) {
        s_.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void bytes(const void* p, std::size_t n) { s_.write(static_cast<const char*>(p), static_cast<std::streamsize>(n)); }
    void text(const std::string& t) {
        put<std::uint64_t>(t.size());
        bytes(t.data(), t.size());
    }
    void mat(const Mat& m) {
        if (m.empty()) {
            // An empty image is three zeros, which the reader recognises before it checks the
            // type.
            put<std::int32_t>(0), put<std::int32_t>(0), put<std::int32_t>(0);
            return;
        }
        put<std::int32_t>(m.rows), put<std::int32_t>(m.cols), put<std::int32_t>(m.type());
        const std::size_t row = static_cast<std::size_t>(m.cols) * m.elem_size();
        // Row by row, because rows in memory may be separated by padding that does not belong in
        // the stream.
        for (int y = 0; y < m.rows; ++y) bytes(m.ptr(y), row);
    }
    // Each point takes 61 bytes here, written field by field so that struct padding stays out. The
    // reader's kPoint has to agree with this.
    void features(const PointFeatArraySet& s) {
        put<std::uint64_t>(s.point_features.size());
        for (const auto& chain : s.point_features) {
            put<std::uint64_t>(chain.size());
            for (const PointFeat& p : chain) {
                put<float>(p.pt.x), put<float>(p.pt.y);
                put<double>(p.angle), put<double>(p.magnitude), put<double>(p.weight), put<double>(p.score);
                put<std::uint8_t>(p.is_mod_180 ? 1 : 0);
                put<double>(p.size.width), put<double>(p.size.height);
                put<std::int32_t>(p.pyr_level);
            }
        }
        put<std::uint64_t>(s.chains_info.size());
        for (const PointFeatArraySet::ChainInfo& c : s.chains_info) put<std::uint8_t>(c.flags);
    }

private:
    std::stringstream& s_;
};

// Ends every failed check by throwing, so code after a call may rely on the condition it tested.
[[noreturn]] void malformed(const char* what) {
    detail::throw_library_error<exceptions::ArgumentsError>(std::string("Malformed template match model stream: ") + what, kFunc,
                                                kFile, __LINE__);
}

// Walks over the bytes of a string it does not own, so that string must outlive the reader. Each
// read checks the remaining length before it copies and advances.
class Reader {
public:
    explicit Reader(const std::string& bytes) : p_(bytes.data()), left_(bytes.size()) {}
    template <class T>
    T get(const char* what) {
        T v;
        if (left_ < sizeof v) malformed(what);
        // Copying avoids an unaligned access, as fields follow each other without padding.
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v, left_ -= sizeof v;
        return v;
    }
    void bytes(void* out, std::size_t n, const char* what) {
        if (left_ < n) malformed(what);
        std::memcpy(out, p_, n);
        p_ += n, left_ -= n;
    }
    // A count of records of `size` bytes each, checked against the bytes left.
    std::size_t count(std::size_t size, const char* what) {
        const std::uint64_t n = get<std::uint64_t>(what);
        // Dividing avoids the overflow that n * size could have. With 610 bytes left and 61-byte
        // points, 10 pass and 11 are refused, so a false count cannot cause a huge allocation.
        if (n > left_ / size) malformed(what);
        return static_cast<std::size_t>(n);
    }
    std::string text(const char* what) {
        const std::size_t n = count(1, what);
        std::string t(n, '\0');
        bytes(&t[0], n, what);
        return t;
    }
    Mat mat(const char* what) {
        const std::int32_t rows = get<std::int32_t>(what), cols = get<std::int32_t>(what), type = get<std::int32_t>(what);
        if (rows == 0 && cols == 0 && type == 0) return Mat();
        // The low 3 bits are the depth and the next 9 the channels less one: type 16 is depth 0
        // with 3 channels. Rebuilding the type from both parts rejects stray higher bits.
        const int depth = type & 7, cn = ((type >> 3) & 511) + 1;
        if (rows <= 0 || cols <= 0 || depth > ZN_64F || cn > 4 || type != ZN_MAKETYPE(depth, cn)) malformed(what);
        const std::size_t elem = static_cast<std::size_t>(ZN_ELEM_SIZE(type));
        // Both factors are positive 32-bit values, so the 64-bit product cannot overflow. The
        // check comes before the image is allocated.
        if (static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) > left_ / elem) malformed(what);
        Mat m(rows, cols, type);
        for (int y = 0; y < rows; ++y) bytes(m.ptr(y), static_cast<std::size_t>(cols) * elem, what);
        return m;
    }
    PointFeatArraySet features(const char* what) {
        // Position, four doubles, the flag byte, two size doubles and the level: 8 + 32 + 1 + 16 +
        // 4 = 61 bytes.
        constexpr std::size_t kPoint = 4 + 4 + 8 * 4 + 1 + 8 * 2 + 4;
        PointFeatArraySet s;
        // Even a chain without points takes 8 bytes for its count, which bounds how many chains
        // can follow.
        const std::size_t chains = count(8, what);
        s.point_features.resize(chains);
        for (std::size_t c = 0; c < chains; ++c) {
            const std::size_t n = count(kPoint, what);
            std::vector<PointFeat>& chain = s.point_features[c];
            chain.resize(n);
            for (PointFeat& p : chain) {
                p.pt.x = get<float>(what), p.pt.y = get<float>(what);
                p.angle = get<double>(what), p.magnitude = get<double>(what);
                p.weight = get<double>(what), p.score = get<double>(what);
                const std::uint8_t mod = get<std::uint8_t>(what);
                // Only the two values the writer produces are accepted.
                if (mod > 1) malformed(what);
                p.is_mod_180 = mod != 0;
                p.size.width = get<double>(what), p.size.height = get<double>(what);
                p.pyr_level = get<std::int32_t>(what);
            }
        }
        const std::size_t infos = count(1, what);
        s.chains_info.resize(infos);
        for (PointFeatArraySet::ChainInfo& c : s.chains_info) c.flags = get<std::uint8_t>(what);
        return s;
    }
    // Lets the caller verify that the stream was used up exactly.
    std::size_t left() const { return left_; }

private:
    const char* p_;
    std::size_t left_;
};

}  // namespace
}  // namespace matching

std::stringstream TemplateMatchModel::serialize(bool with_images) const {
    std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
    matching::Writer w(s);
    // Held until the stream is complete, so settings and trained data come from the same moment.
    std::lock_guard<std::mutex> hold(impl_->lock);
    const matching::TrainSettings& st = impl_->settings;
    w.bytes(matching::kMagic, 4);
    w.put<std::uint32_t>(matching::kVersion);
    // Written even for an untrained model, although images follow only when there is trained data.
    w.put<std::uint8_t>(with_images ? 1 : 0);
    w.put<double>(st.granularity), w.put<double>(st.granularity_fine), w.put<double>(st.downsample_ratio);
    w.put<std::uint8_t>(st.dataset_fixed ? 1 : 0);
    w.put<std::int32_t>(st.dataset_width), w.put<std::int32_t>(st.dataset_height);
    w.put<std::int32_t>(st.noise_thre);
    w.put<std::int64_t>(st.total_grad_mag_thre);
    w.put<double>(st.total_grad_mag_relative_thre);
    w.put<std::uint8_t>(st.auto_granularity), w.put<std::uint8_t>(st.auto_downsample);
    w.put<std::uint8_t>(st.auto_noise), w.put<std::uint8_t>(st.auto_total);
    // Tells the reader whether any model data follows; an untrained model ends here.
    w.put<std::uint8_t>(impl_->trained ? 1 : 0);
    if (impl_->trained) {
        const matching::TrainedModel& m = impl_->model;
        w.put<float>(m.origin_x), w.put<float>(m.origin_y);
        for (double v : m.frame) w.put<double>(v);
        for (double v : m.unit_sq) w.put<double>(v);
        for (double v : m.rect) w.put<double>(v);
        w.put<std::int32_t>(m.coarse_level), w.put<std::int32_t>(m.fine_level);
        w.put<std::int32_t>(m.info_id);
        w.text(m.info);
        w.put<std::uint64_t>(m.levels.size());
        for (const PointFeatArraySet& l : m.levels) w.features(l);
        w.features(m.edge_points);
        if (with_images) {
            w.mat(m.src), w.mat(m.model), w.mat(m.mask), w.mat(m.result);
        }
    }
    return s;
}

// Returns true or throws; bad input is never reported as false. Without trained data in the
// stream, the model ends up untrained and its earlier data is dropped.
bool TemplateMatchModel::deserialize(std::stringstream& stream) {
    // Takes the stream's whole content, whatever its read position, and does not move that
    // position.
    const std::string bytes = stream.str();
    matching::Reader r(bytes);
    char magic[4];
    r.bytes(magic, 4, "no model stream");
    if (std::memcmp(magic, matching::kMagic, 4) != 0) matching::malformed("no model stream");
    if (r.get<std::uint32_t>("version") != matching::kVersion) matching::malformed("unknown version");
    const std::uint8_t with_images = r.get<std::uint8_t>("image flag");
    if (with_images > 1) matching::malformed("image flag");
    // Filled locally; the model's own settings change only at the end.
    matching::TrainSettings st;
    st.granularity = r.get<double>("settings"), st.granularity_fine = r.get<double>("settings");
    st.downsample_ratio = r.get<double>("settings");
    st.dataset_fixed = r.get<std::uint8_t>("settings") != 0;
    st.dataset_width = r.get<std::int32_t>("settings"), st.dataset_height = r.get<std::int32_t>("settings");
    st.noise_thre = r.get<std::int32_t>("settings");
    st.total_grad_mag_thre = r.get<std::int64_t>("settings");
    st.total_grad_mag_relative_thre = r.get<double>("settings");
    st.auto_granularity = r.get<std::uint8_t>("settings") != 0, st.auto_downsample = r.get<std::uint8_t>("settings") != 0;
    st.auto_noise = r.get<std::uint8_t>("settings") != 0, st.auto_total = r.get<std::uint8_t>("settings") != 0;
    // The ranges match those the setters enforce. Writing them as a negated "inside" test also
    // refuses NaN, for which every comparison is false.
    if (!(st.granularity >= 1 && st.granularity <= 64) || !(st.granularity_fine >= 1 && st.granularity_fine <= 64) ||
        !(st.downsample_ratio >= 1 && st.downsample_ratio <= 64) || st.noise_thre < 0 || st.noise_thre > 255 ||
        st.total_grad_mag_thre < 0 || !(st.total_grad_mag_relative_thre >= 0 && st.total_grad_mag_relative_thre <= 1) ||
        (st.dataset_fixed ? st.dataset_width <= 0 || st.dataset_height <= 0 ||
                                static_cast<std::int64_t>(st.dataset_width) * st.dataset_height > (std::int64_t(1) << 26)
                          : st.dataset_width != 0 || st.dataset_height != 0))
        matching::malformed("settings out of range");
    const std::uint8_t trained = r.get<std::uint8_t>("trained flag");
    if (trained > 1) matching::malformed("trained flag");
    matching::TrainedModel m;
    if (trained) {
        m.origin_x = r.get<float>("origin"), m.origin_y = r.get<float>("origin");
        for (double& v : m.frame) v = r.get<double>("frame");
        for (double& v : m.unit_sq) v = r.get<double>("unit square");
        for (double& v : m.rect) v = r.get<double>("rectangle");
        m.coarse_level = r.get<std::int32_t>("levels"), m.fine_level = r.get<std::int32_t>("levels");
        m.info_id = r.get<std::int32_t>("information");
        m.info = r.text("information");
        // The smallest level is two empty lists, so 16 bytes of counts.
        const std::size_t levels = r.count(16, "levels");
        // Both chosen levels are used as indices into the level list later, so they must lie
        // inside it, with fine not above coarse as training leaves them.
        if (levels < 1 || levels > 16 || m.coarse_level < 0 || m.fine_level < 0 ||
            m.coarse_level >= static_cast<int>(levels) || m.fine_level > m.coarse_level)
            matching::malformed("levels");
        for (std::size_t k = 0; k < levels; ++k) m.levels.push_back(r.features("features"));
        m.edge_points = r.features("edge points");
        // A determinant of 0 would squash the model onto a line or point, and the frame could not
        // be inverted.
        const double det = m.frame[0] * m.frame[4] - m.frame[1] * m.frame[3];
        if (!std::isfinite(det) || det == 0) matching::malformed("frame");
        // (what the search relies on: the bounds training holds a model to)
        if (!matching::model_in_bounds(m)) matching::malformed("values out of range");
        if (with_images) {
            m.src = r.mat("source image"), m.model = r.mat("model image");
            m.mask = r.mat("mask image"), m.result = r.mat("result image");
        }
    }
    // Leftover bytes mean that writer and reader disagree about the layout, so the result is not
    // accepted.
    if (r.left() != 0) matching::malformed("trailing bytes");
    // Locked only now that nothing more can be rejected; settings, flag and model change together
    // for other threads.
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->settings = st;
    impl_->trained = trained != 0;
    impl_->model = std::move(m);
    return true;
}

}  // namespace zenv
