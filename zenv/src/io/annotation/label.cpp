// The label text (zenv/io/annotation.h): JSON written with RapidJSON's
// writer, read by its iterative parser into a small tree of values (numbers
// kept as text), which is then read into a new label; the label is replaced
// only when all of it was read.

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "io/files/paths.h"
#include "zenv/io/annotation.h"

namespace zenv {
namespace extend {

namespace {

namespace lg = lumenfold::geometry;

// ---- Writing --------------------------------------------------------------------

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Replaces byte sequences that are not UTF-8 by U+FFFD, so the text stays
// UTF-8.
std::string valid_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte's top bits give the sequence length, and 0 marks a byte that cannot start
        // one. For E2 82 AC, E2 >> 4 is 14, so n = 3; the payload bits then build up as 0x2, 0x82
        // and 0x20AC.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = n != 0 && i + n <= s.size();
        unsigned long cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            // Continuation bytes have the form 10xxxxxx; the first that does not ends the loop.
            ok = (d >> 6) == 2;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (ok) {
            // Well-formed bits are not enough: overlong forms, surrogates and values past 0x10FFFF
            // are not UTF-8 either. C0 80, for instance, decodes to 0, below the 0x80 that a
            // two-byte sequence must reach.
            const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= least[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(s, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so valid text after a bad lead byte survives: E2 41
            // becomes U+FFFD and "A". A cut-off E2 82 becomes two replacement characters, one for
            // each byte.
            ++i;
        }
    }
    return out;
}

void put_text(Writer& w, const std::string& s) {
    const std::string t = valid_utf8(s);
    // The length is passed along, so a zero byte inside the text does not cut it short; the writer
    // escapes it, which keeps raw zero bytes out of the output.
    w.String(t.data(), static_cast<rapidjson::SizeType>(t.size()));
}

template <class T>
void put_real(Writer& w, T v) {
    // std::to_chars writes the shortest digits that read back to the same value of this type,
    // whatever the locale: a float 0.1 is written as 0.1, not as the longer digits of its double.
    // RawValue puts them into the text unchanged.
    if (std::isfinite(v)) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        w.RawValue(buf, static_cast<std::size_t>(r.ptr - buf), rapidjson::kNumberType);
    } else if (std::isinf(v)) {
        // JSON has no numbers for infinities or NaN, so they are written as strings, which real()
        // turns back.
        w.String(v > 0 ? "inf" : "-inf");
    } else {
        // A NaN is written as its bit pattern in hexadecimal, so its sign and payload survive. The
        // usual quiet float NaN becomes "nan:7fc00000"; a double takes up to 16 digits, which the
        // buffer holds after the prefix.
        typename std::conditional<sizeof(T) == 4, std::uint32_t, std::uint64_t>::type bits;
        std::memcpy(&bits, &v, sizeof v);
        char buf[32] = "nan:";
        const auto r = std::to_chars(buf + 4, buf + sizeof buf, bits, 16);
        w.String(buf, static_cast<rapidjson::SizeType>(r.ptr - buf));
    }
}

void put_int(Writer& w, long long v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    w.RawValue(buf, static_cast<std::size_t>(r.ptr - buf), rapidjson::kNumberType);
}

void put_map(Writer& w, const std::map<std::string, std::string>& m) {
    w.StartObject();
    for (const auto& kv : m) {
        const std::string k = valid_utf8(kv.first);
        // Keys are cleaned like the values, as the parser checks the encoding of both.
        w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size()));
        put_text(w, kv.second);
    }
    w.EndObject();
}

void put_ring(Writer& w, const std::vector<lg::Point2f>& ring) {
    w.StartArray();
    for (const lg::Point2f& p : ring) {
        w.StartObject();
        w.Key("x");
        put_real(w, p.x);
        w.Key("y");
        put_real(w, p.y);
        w.EndObject();
    }
    w.EndArray();
}

void put_polygon(Writer& w, const lg::Polygon2f& p) {
    w.StartObject();
    w.Key("outer");
    put_ring(w, p.outer);
    w.Key("inners");
    w.StartArray();
    for (const lg::Ring2f& r : p.inners) put_ring(w, r);
    w.EndArray();
    w.EndObject();
}

void put_polygons(Writer& w, const std::vector<lg::Polygon2f>& ps) {
    w.StartArray();
    for (const lg::Polygon2f& p : ps) put_polygon(w, p);
    w.EndArray();
}

void put_size(Writer& w, const Size2d& s) {
    w.StartObject();
    w.Key("width");
    put_real(w, s.width);
    w.Key("height");
    put_real(w, s.height);
    w.EndObject();
}

// The member names here and those listed in key_point() must stay the same set, because object()
// refuses a missing or an additional member. Their order is free, since they are looked up by
// name.
void put_key_point(Writer& w, const KeyPoint& k) {
    const PointFeat& f = k.point_feat;
    w.StartObject();
    w.Key("point_feat");
    w.StartObject();
    w.Key("pt");
    w.StartObject();
    w.Key("x");
    put_real(w, f.pt.x);
    w.Key("y");
    put_real(w, f.pt.y);
    w.EndObject();
    w.Key("angle");
    put_real(w, f.angle);
    w.Key("magnitude");
    put_real(w, f.magnitude);
    w.Key("weight");
    put_real(w, f.weight);
    w.Key("score");
    put_real(w, f.score);
    w.Key("is_mod_180");
    w.Bool(f.is_mod_180);
    w.Key("size");
    put_size(w, f.size);
    w.Key("pyr_level");
    put_int(w, f.pyr_level);
    w.EndObject();
    w.Key("name");
    put_text(w, k.name);
    w.Key("ext_info");
    put_map(w, k.ext_info);
    w.EndObject();
}

// Has the same tie to region() as put_key_point() has to key_point(): a member added on one side
// only makes the written text unreadable.
void put_region(Writer& w, const LabelRegion& r) {
    w.StartObject();
    w.Key("polygon");
    put_polygon(w, r.polygon);
    w.Key("angle");
    put_real(w, r.angle);
    w.Key("score");
    put_real(w, r.score);
    w.Key("key_points");
    w.StartArray();
    for (const KeyPoint& k : r.key_points) put_key_point(w, k);
    w.EndArray();
    w.Key("name");
    put_text(w, r.name);
    w.Key("ext_info");
    put_map(w, r.ext_info);
    w.EndObject();
}

// ---- Reading: a tree of values ------------------------------------------------------

// A value of the text: numbers keep their text, to be converted by
// std::from_chars where the record says which type they are.
struct Node {
    // The kind tells which field counts: flag for kBool, text for kNumber and kString, items for
    // kArray, members for kObject. Members keep the order of the text, and repeated keys are kept
    // too, so that the checks further down can see them.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool flag = false;
    std::string text;
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;
};

// The record nests values no deeper than this; deeper texts are refused as
// they are read, so nothing here recurses deeply.
constexpr std::size_t kMaxDepth = 16;

// Receives the parser's events and builds the tree from them. A start event adds a node and makes
// it the innermost open one, later values go into that node, and the end event closes it.
struct TreeBuilder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TreeBuilder> {
    Node root;
    // These point into the vectors of parent nodes. They stay valid because only the innermost
    // open container grows, and its earlier children are all closed by then, so a reallocation
    // never moves a node that is still listed here.
    std::vector<Node*> open;  // the arrays and objects being filled
    // One string is enough: a key's value follows it directly, and add() has stored the key before
    // a nested object can bring the next one.
    std::string key;

    // Appends a value to the innermost open container, or makes it the root when none is open. The
    // pointer holds only until that container grows again, so callers use it at once or put it on
    // the open list.
    Node* add(Node::Kind kind) {
        if (open.empty()) {
            root.kind = kind;
            return &root;
        }
        Node* parent = open.back();
        if (parent->kind == Node::kArray) {
            parent->items.emplace_back();
            parent->items.back().kind = kind;
            return &parent->items.back();
        }
        parent->members.emplace_back(key, Node());
        parent->members.back().second.kind = kind;
        return &parent->members.back().second;
    }
    bool Null() { return add(Node::kNull) != nullptr; }
    bool Bool(bool b) {
        add(Node::kBool)->flag = b;
        return true;
    }
    // The text lies in the parser's memory and is valid only during the call, so it is copied.
    // Converting it later, straight to the field's own type, avoids rounding a float twice by way
    // of double.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        add(Node::kNumber)->text.assign(s, n);
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        add(Node::kString)->text.assign(s, n);
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        key.assign(s, n);
        return true;
    }
    bool start(Node::Kind kind) {
        // Returning false makes the parser stop with an error. A label needs 7 open levels at most
        // (label, regions, region, key_points, key point, point_feat, pt), so the limit refuses no
        // text written here, while it also bounds the recursion when the tree is destroyed.
        if (open.size() >= kMaxDepth) return false;
        open.push_back(add(kind));
        return true;
    }
    bool StartObject() { return start(Node::kObject); }
    bool StartArray() { return start(Node::kArray); }
    bool EndObject(rapidjson::SizeType) {
        open.pop_back();
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        open.pop_back();
        return true;
    }
    // Unused: numbers arrive as text.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(int64_t) { return false; }
    bool Uint64(uint64_t) { return false; }
    bool Double(double) { return false; }
};

// Any mismatch between the tree and the record.
struct Mismatch {};

// Throws when the name is absent, so callers can use the result without a test. The reference
// points into the tree and lives as long as it does.
const Node& member(const Node& obj, const char* name) {
    for (const auto& m : obj.members)
        if (m.first == name) return m.second;
    throw Mismatch();
}

// An object of exactly these members (none missing, none else).
const Node& object(const Node& n, std::initializer_list<const char*> names) {
    // Equal counts together with every distinct name found leave no room for extra or repeated
    // members: two members both called "x" match the count for x and y, but then "y" is missing.
    if (n.kind != Node::kObject || n.members.size() != names.size()) throw Mismatch();
    for (const char* name : names) member(n, name);
    return n;
}

const std::vector<Node>& array(const Node& n) {
    if (n.kind != Node::kArray) throw Mismatch();
    return n.items;
}

template <class T>
T real(const Node& n) {
    if (n.kind == Node::kString) {
        if (n.text == "inf") return std::numeric_limits<T>::infinity();
        if (n.text == "-inf") return -std::numeric_limits<T>::infinity();
        using Bits = typename std::conditional<sizeof(T) == 4, std::uint32_t, std::uint64_t>::type;
        Bits bits = 0;
        const char* b = n.text.data() + 4;
        const char* e = n.text.data() + n.text.size();
        if (n.text.compare(0, 4, "nan:") != 0 || b == e) throw Mismatch();
        // The digits must fill the rest of the string, fit the width of T and form a NaN. "nan:0"
        // is refused, so ordinary values cannot come in by this form.
        const auto r = std::from_chars(b, e, bits, 16);
        T v;
        std::memcpy(&v, &bits, sizeof v);
        if (r.ec != std::errc() || r.ptr != e || !std::isnan(v)) throw Mismatch();
        return v;
    }
    if (n.kind != Node::kNumber) throw Mismatch();
    T v{};
    const char* b = n.text.data();
    const char* e = b + n.text.size();
    const auto r = std::from_chars(b, e, v);
    // Text left over or a value out of the range of T is a mismatch, so 1e39 is refused for a
    // float but read for a double.
    if (r.ec != std::errc() || r.ptr != e) throw Mismatch();
    return v;
}

template <class T>
T integer(const Node& n) {
    if (n.kind != Node::kNumber) throw Mismatch();
    T v{};
    const char* b = n.text.data();
    const char* e = b + n.text.size();
    const auto r = std::from_chars(b, e, v);
    // std::from_chars stops at a point or an exponent, so 1.0 and 1e2 are refused here although
    // they are valid JSON numbers; so is a value too large for T.
    if (r.ec != std::errc() || r.ptr != e) throw Mismatch();
    return v;
}

std::string text(const Node& n) {
    if (n.kind != Node::kString) throw Mismatch();
    return n.text;
}

bool boolean(const Node& n) {
    if (n.kind != Node::kBool) throw Mismatch();
    return n.flag;
}

std::map<std::string, std::string> text_map(const Node& n) {
    // The keys are free here, so only the kind is checked and not a list of names as in object().
    if (n.kind != Node::kObject) throw Mismatch();
    std::map<std::string, std::string> m;
    for (const auto& kv : n.members)
        if (!m.emplace(kv.first, text(kv.second)).second) throw Mismatch();  // a key twice
    return m;
}

lg::Point2f point(const Node& n) {
    object(n, {"x", "y"});
    return lg::Point2f(real<float>(member(n, "x")), real<float>(member(n, "y")));
}

lg::Ring2f ring(const Node& n) {
    lg::Ring2f r;
    for (const Node& p : array(n)) r.push_back(point(p));
    return r;
}

lg::Polygon2f polygon(const Node& n) {
    object(n, {"outer", "inners"});
    lg::Polygon2f p;
    p.outer = ring(member(n, "outer"));
    for (const Node& r : array(member(n, "inners"))) p.inners.push_back(ring(r));
    return p;
}

std::vector<lg::Polygon2f> polygons(const Node& n) {
    std::vector<lg::Polygon2f> ps;
    for (const Node& p : array(n)) ps.push_back(polygon(p));
    return ps;
}

Size2d size_of(const Node& n) {
    object(n, {"width", "height"});
    return Size2d(real<double>(member(n, "width")), real<double>(member(n, "height")));
}

KeyPoint key_point(const Node& n) {
    object(n, {"point_feat", "name", "ext_info"});
    // object() returns the node it has checked, so the nested record is found, verified and named
    // in one step.
    const Node& f = object(member(n, "point_feat"),
                           {"pt", "angle", "magnitude", "weight", "score", "is_mod_180", "size", "pyr_level"});
    KeyPoint k;
    k.point_feat.pt = point(member(f, "pt"));
    k.point_feat.angle = real<double>(member(f, "angle"));
    k.point_feat.magnitude = real<double>(member(f, "magnitude"));
    k.point_feat.weight = real<double>(member(f, "weight"));
    k.point_feat.score = real<double>(member(f, "score"));
    k.point_feat.is_mod_180 = boolean(member(f, "is_mod_180"));
    k.point_feat.size = size_of(member(f, "size"));
    k.point_feat.pyr_level = integer<int>(member(f, "pyr_level"));
    k.name = text(member(n, "name"));
    k.ext_info = text_map(member(n, "ext_info"));
    return k;
}

LabelRegion region(const Node& n) {
    object(n, {"polygon", "angle", "score", "key_points", "name", "ext_info"});
    LabelRegion r;
    r.polygon = polygon(member(n, "polygon"));
    // The type must be the one the field was written with, since a NaN travels as bits of that
    // width. Read as a double, "nan:7fc00000" would be a tiny number, not a NaN, and would be
    // refused.
    r.angle = real<float>(member(n, "angle"));
    r.score = real<float>(member(n, "score"));
    for (const Node& k : array(member(n, "key_points"))) r.key_points.push_back(key_point(k));
    r.name = text(member(n, "name"));
    r.ext_info = text_map(member(n, "ext_info"));
    return r;
}

bool parse(const char* data, std::size_t size, Label& out) {
    // A null pointer is accepted only with size 0; that case goes on as an empty text, which the
    // parser refuses for having no root value.
    if (!data && size) return false;
    // The reader takes a zero byte for the end of its input; JSON has no raw
    // zero byte anywhere, so one within the count is refused here.
    if (size && std::memchr(data, 0, size)) return false;
    TreeBuilder builder;
    {
        // The stream is bounded by the size, so the data need not end in a zero byte. The encoded
        // stream on top of it skips a UTF-8 byte order mark.
        rapidjson::MemoryStream ms(data ? data : "", size);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> is(ms);
        rapidjson::Reader reader;
        // The iterative parser keeps its nesting on its own stack instead of the call stack.
        // Numbers arrive through RawNumber(), and strings that are not UTF-8 are errors. As no
        // flag tells it to stop after the root value, anything but white space behind that value
        // is an error too.
        constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                                    rapidjson::kParseValidateEncodingFlag;
        if (reader.Parse<kFlags>(is, builder).IsError()) return false;
    }
    // The helpers report each mismatch by throwing, which drops the partly filled `l`; the
    // exception does not leave this function.
    try {
        const Node& n = object(builder.root, {"dataset_type", "img_size", "name", "score", "regions", "masks",
                                              "hardcases", "origin_result", "ext_info"});
        Label l;
        l.dataset_type = static_cast<Label::DataSetType>(integer<int>(member(n, "dataset_type")));
        l.img_size = size_of(member(n, "img_size"));
        l.name = text(member(n, "name"));
        l.score = real<float>(member(n, "score"));
        for (const Node& r : array(member(n, "regions"))) l.regions.push_back(region(r));
        l.masks = polygons(member(n, "masks"));
        l.hardcases = polygons(member(n, "hardcases"));
        l.origin_result = text(member(n, "origin_result"));
        l.ext_info = text_map(member(n, "ext_info"));
        out = l;
        return true;
    } catch (const Mismatch&) {
        return false;
    }
}

}  // namespace

Label::~Label() {}

// Writes all members, even empty ones, because parse() requires every one of them. A new member
// has to be added here and to the list in parse() together, and texts written before that will
// then be refused.
std::string Label::serialize_to_string() const {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    w.Key("dataset_type");
    put_int(w, static_cast<int>(dataset_type));
    w.Key("img_size");
    put_size(w, img_size);
    w.Key("name");
    put_text(w, name);
    w.Key("score");
    put_real(w, score);
    w.Key("regions");
    w.StartArray();
    for (const LabelRegion& r : regions) put_region(w, r);
    w.EndArray();
    w.Key("masks");
    put_polygons(w, masks);
    w.Key("hardcases");
    put_polygons(w, hardcases);
    w.Key("origin_result");
    put_text(w, origin_result);
    w.Key("ext_info");
    put_map(w, ext_info);
    w.EndObject();
    return std::string(buf.GetString(), buf.GetSize());
}

bool Label::parse_from_data(const char* data, size_t size) { return parse(data, size, *this); }

bool Label::parse_from_data(const std::string& data) { return parse(data.data(), data.size(), *this); }

bool Label::parse_from_file(const std::string& filename) {
    const files::FileBytes bytes =
        files::read_file(files::path_bytes(filename, "zenv::extend::Label::parse_from_file"),
                         "zenv::extend::Label::parse_from_file");
    // An empty file holds no root value, so it gives false and leaves the label as it was.
    return parse(reinterpret_cast<const char*>(bytes.data()), bytes.size(), *this);
}

bool Label::save_to_file(const std::string& filename) const {
    const std::string text = serialize_to_string();
    files::write_file(files::path_bytes(filename, "zenv::extend::Label::save_to_file"), text.data(), text.size(),
                      "zenv::extend::Label::save_to_file");
    return true;
}

}  // namespace extend
}  // namespace zenv
