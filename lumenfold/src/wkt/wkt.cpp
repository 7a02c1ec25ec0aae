// Well-known text: a reader and a writer of our own for the six types.

#include "lumenfold/geometry/wkt.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <vector>

#include "lumenfold/geometry/exception.h"
#include "lumenfold/geometry/shapes.h"

namespace lumenfold {
namespace geometry {

namespace {

// Nesting deeper than any of the six types needs is refused at once.
constexpr int kMaxDepth = 3;

// A cursor over the text. The reading methods skip white space first, move pos_ past what they
// accept, and report a refusal by throwing through fail(). Callers that need to look ahead save
// pos() and return to it with seek().
class Reader {
public:
    explicit Reader(const std::string &text) : s_(text) {}

    // Reports what stands at the cursor, so callers move the cursor to the offending spot first. A
    // run of letters, digits, dots and signs is quoted up to 24 characters; any other character is
    // quoted alone.
    [[noreturn]] void fail(const char *what) const {
        std::string token;
        if (pos_ >= s_.size()) {
            token = "end of text";
        } else {
            std::size_t e = pos_ + 1;
            if (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '-' || s_[pos_] == '+' ||
                s_[pos_] == '.')
                while (e < s_.size() && e - pos_ < 24 &&
                       (std::isalnum(static_cast<unsigned char>(s_[e])) || s_[e] == '.' || s_[e] == '-' ||
                        s_[e] == '+'))
                    ++e;
            token = "'";
            for (std::size_t i = pos_; i < e; ++i) {
                const unsigned char c = static_cast<unsigned char>(s_[i]);
                // Bytes outside printable ASCII are written as hex escapes, which keeps the
                // message plain text whatever the input held.
                if (c >= 0x20 && c < 0x7f) {
                    token += static_cast<char>(c);
                } else {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", c);
                    token += buf;
                }
            }
            token += "'";
        }
        throw WktReadError("WKT: " + std::string(what) + ", found " + token + " at position " + std::to_string(pos_),
                           "geometry_read_wkt", ZN_SOURCE_FILE, __LINE__);
    }

    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    // An upper-cased word, or "" when none starts here.
    std::string word() {
        skip();
        std::string w;
        while (pos_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[pos_])))
            w += static_cast<char>(std::toupper(static_cast<unsigned char>(s_[pos_++])));
        return w;
    }

    // Skips white space even when the answer is false, but leaves c itself unread; expect() is
    // what consumes it.
    bool peek(char c) {
        skip();
        return pos_ < s_.size() && s_[pos_] == c;
    }

    void expect(char c, const char *what) {
        if (!peek(c)) fail(what);
        ++pos_;
    }

    // A number: decimal, with exponent, or nan / inf with a sign, as a
    // double. `literal` tells whether it was written as an integer.
    double number(bool *literal = nullptr) {
        double v = 0;
        if (!scan(literal, v)) decimal(v);
        return v;
    }

    // The same number rounded once to float.
    float number_f() {
        // The decimal is parsed straight to float; going through number() would round twice, to
        // double and then to float.
        double special = 0;
        if (scan(nullptr, special)) return static_cast<float>(special);
        float v = 0;
        decimal(v);
        return v;
    }

    void end() {
        skip();
        if (pos_ != s_.size()) fail("expected the end of the text");
    }

    std::size_t pos() const { return pos_; }
    void seek(std::size_t p) { pos_ = p; }

private:
    // Scans the number at the cursor and moves past it. True, with `special`
    // set, for nan and inf; false for a decimal, whose text is then
    // [num_begin_, pos_).
    bool scan(bool *literal, double &special) {
        skip();
        const std::size_t start = pos_;
        std::size_t p = pos_;
        if (p < s_.size() && (s_[p] == '-' || s_[p] == '+')) ++p;
        // Letters right after the optional sign can only be nan or inf; with none there, q stays
        // at p and the decimal branch goes on from it.
        std::size_t q = p;
        while (q < s_.size() && std::isalpha(static_cast<unsigned char>(s_[q]))) ++q;
        if (q > p) {
            std::string w;
            for (std::size_t i = p; i < q; ++i) w += static_cast<char>(std::tolower(static_cast<unsigned char>(s_[i])));
            const bool neg = s_[start] == '-';
            if (w == "nan") special = neg ? -NAN : NAN;
            else if (w == "inf" || w == "infinity") special = neg ? -INFINITY : INFINITY;
            else fail("expected a number");
            if (literal) *literal = false;
            pos_ = q;
            return true;
        }
        // digits becomes true for a digit on either side of the dot, so "5." and ".5" pass while
        // "." alone is refused.
        bool digits = false, integer = true;
        while (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) ++q, digits = true;
        if (q < s_.size() && s_[q] == '.') {
            integer = false;
            ++q;
            while (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) ++q, digits = true;
        }
        if (!digits) fail("expected a number");
        if (q < s_.size() && (s_[q] == 'e' || s_[q] == 'E')) {
            // The spelling counts, not the value: 1e2 is whole but is no integer literal.
            integer = false;
            std::size_t e = q + 1;
            if (e < s_.size() && (s_[e] == '-' || s_[e] == '+')) ++e;
            if (e >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[e]))) {
                // Puts the cursor on the 'e', so the message quotes the broken exponent and not
                // the start of the number.
                pos_ = q;
                fail("expected an exponent");
            }
            while (e < s_.size() && std::isdigit(static_cast<unsigned char>(s_[e]))) ++e;
            q = e;
        }
        num_begin_ = start;
        pos_ = q;
        if (literal) *literal = integer;
        return false;
    }

    // The scanned decimal, correctly rounded to T whatever the locale; beyond
    // T's range an infinity or a zero of its sign.
    template <class T>
    void decimal(T &v) const {
        const char *first = s_.data() + num_begin_, *last = s_.data() + pos_;
        const bool neg = *first == '-';
        // from_chars accepts no leading plus, so the sign is taken off here and a minus is applied
        // at the end, which also keeps the sign of -0.
        if (*first == '-' || *first == '+') ++first;
        const std::from_chars_result r = std::from_chars(first, last, v);
        // from_chars reports overflow and underflow with the same code and leaves v untouched, so
        // the text must decide: 1e400 has magnitude 400 and gives infinity, 1e-400 gives zero.
        if (r.ec == std::errc::result_out_of_range) v = magnitude(first, last) > 0 ? INFINITY : 0;
        if (neg) v = -v;
    }

    // The decimal exponent of the leading digit of a scanned decimal
    // (saturated); what decides between overflow and underflow.
    static long magnitude(const char *p, const char *last) {
        // lead counts the places between the leading nonzero digit and the units digit. For
        // 0.00123e5 the two zeros and the 1 after the point bring it to -3, and the exponent 5
        // makes the result 2, as in 1.23e2.
        long lead = 0;
        bool seen = false, point = false;
        long exp = 0;
        for (; p < last && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                point = true;
            } else if (!seen && *p == '0') {
                if (point) --lead;
            } else if (!seen) {
                seen = true;
                if (point) --lead;
            } else if (!point) {
                ++lead;
            }
        }
        if (p < last) {
            ++p;
            const bool neg = *p == '-';
            if (*p == '-' || *p == '+') ++p;
            // The limit stops a long exponent before it overflows: exp can reach at most
            // 999999999, which fits a 32-bit long.
            for (; p < last && exp < 100000000; ++p) exp = exp * 10 + (*p - '0');
            if (neg) exp = -exp;
        }
        return lead + exp;
    }

    // A reference, not a copy: the text must outlive the reader.
    const std::string &s_;
    std::size_t pos_ = 0;
    // Set by scan() only for a decimal; decimal() relies on it and on pos_, so it must run before
    // the cursor moves again.
    std::size_t num_begin_ = 0;
};

template <class P>
P read_xy(Reader &r);

// Float coordinates: each number rounded once to float.
template <>
Point2f read_xy<Point2f>(Reader &r) {
    Point2f p;
    p.x = r.number_f();
    p.y = r.number_f();
    return p;
}

// Int coordinates: numbers read as doubles, taken when integral and within
// the int range; a refusal names the pair.
template <>
Point2i read_xy<Point2i>(Reader &r) {
    const std::size_t at = r.pos();
    const double x = r.number();
    const double y = r.number();
    // The floor test refuses fractions and NaN. Infinities equal their own floor and are caught by
    // the range test, which has to come before the casts because casting an out-of-range double to
    // int is undefined.
    for (double v : {x, y})
        if (!(v == std::floor(v)) || v < INT_MIN || v > INT_MAX) {
            // Goes back to the start of the pair, so for "3 4.5" the message points at the 3.
            r.seek(at);
            r.skip();
            r.fail("expected an integer within the int range");
        }
    Point2i p;
    p.x = static_cast<int>(x);
    p.y = static_cast<int>(y);
    return p;
}

// Appends to out. The loop body runs before the first test, so at least one point is required and
// "()" is refused. A comma found by peek is consumed by expect, and the comma operator then yields
// true to go round again.
template <class Seq>
void read_points(Reader &r, Seq &out) {
    r.expect('(', "expected '('");
    do {
        out.push_back(read_xy<typename Seq::value_type>(r));
    } while (r.peek(',') && (r.expect(',', "expected ','"), true));
    r.expect(')', "expected ',' or ')'");
}

// word() upper-cases what it reads, so tag must be given in upper case while the text may use
// either. On a mismatch the cursor returns to the word, so the message quotes it.
void read_tag(Reader &r, const char *tag) {
    const std::size_t at = r.pos();
    const std::string w = r.word();
    if (w != tag) {
        r.seek(at);
        r.skip();
        r.fail((std::string("expected ") + tag).c_str());
    }
}

// Any other word is handed back by restoring the cursor, so the caller can go on to read its '('.
bool read_empty(Reader &r) {
    const std::size_t at = r.pos();
    if (r.word() == "EMPTY") return true;
    r.seek(at);
    return false;
}

// A point has no EMPTY form here: both coordinates are required, and text after the closing
// parenthesis is refused.
template <class P>
P read_point(const std::string &text) {
    Reader r(text);
    read_tag(r, "POINT");
    r.expect('(', "expected '('");
    const P p = read_xy<P>(r);
    r.expect(')', "expected ')'");
    r.end();
    return p;
}

template <class L>
L read_line_string(const std::string &text) {
    Reader r(text);
    read_tag(r, "LINESTRING");
    L l;
    if (!read_empty(r)) read_points(r, l);
    r.end();
    return l;
}

// The first ring is the outer one and each further ring is a hole. Rings are kept as written: a
// repeated closing point stays in the sequence, and an unclosed ring is accepted.
template <class Poly>
Poly read_polygon(const std::string &text) {
    Reader r(text);
    read_tag(r, "POLYGON");
    Poly p;
    if (!read_empty(r)) {
        r.expect('(', "expected '('");
        read_points(r, p.outer);
        while (r.peek(',')) {
            r.expect(',', "expected ','");
            typename decltype(p.inners)::value_type hole;
            read_points(r, hole);
            p.inners.push_back(std::move(hole));
        }
        r.expect(')', "expected ',' or ')'");
    }
    r.end();
    return p;
}

// The shortest "%g" text that reads back to the same float, whatever the
// locale.
std::string float_text(float v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[32];
    std::to_chars_result r{buf, std::errc()};
    // Tries one significant digit more each time until the text reads back equal; nine are enough
    // for any float. 0.1f stops at "0.1", 100 at "1e+02", and 16777216 needs eight digits.
    for (int digits = 1; digits <= 9; ++digits) {
        r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::general, digits);
        float back = 0;
        std::from_chars(buf, r.ptr, back);
        if (back == v) break;
    }
    return std::string(buf, r.ptr);
}

void put(std::string &out, const Point2f &p) {
    out += float_text(p.x);
    out += ' ';
    out += float_text(p.y);
}
void put(std::string &out, const Point2i &p) {
    out += std::to_string(p.x);
    out += ' ';
    out += std::to_string(p.y);
}

// With ring set, the first point is repeated at the end unless the last already equals it: three
// corners 0 0, 4 0, 4 4 are written as four points. The sequence itself is not changed.
template <class Seq>
void put_points(std::string &out, const Seq &s, bool ring) {
    out += '(';
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i) out += ',';
        put(out, s[i]);
    }
    if (ring && s.size() > 1 && !(s.front() == s.back())) {
        out += ',';
        put(out, s.front());
    }
    out += ')';
}

// The outer ring alone decides about EMPTY; when it has no points, holes are not written.
template <class Poly>
std::string polygon_text(const Poly &p) {
    if (p.outer.empty()) return "POLYGON EMPTY";
    std::string out = "POLYGON(";
    put_points(out, p.outer, true);
    for (const auto &h : p.inners) {
        out += ',';
        put_points(out, h, true);
    }
    out += ')';
    return out;
}

template <class L>
std::string line_text(const L &l) {
    if (l.empty()) return "LINESTRING EMPTY";
    // No parenthesis here, since put_points writes both.
    std::string out = "LINESTRING";
    put_points(out, l, false);
    return out;
}

}  // namespace

// These overloads assign only after the whole text has been read, so g keeps its old value when
// the text is refused.
void geometry_read_wkt(const std::string &wkt, Point2i &g) { g = read_point<Point2i>(wkt); }
void geometry_read_wkt(const std::string &wkt, Point2f &g) { g = read_point<Point2f>(wkt); }
void geometry_read_wkt(const std::string &wkt, Polygon2i &g) { g = read_polygon<Polygon2i>(wkt); }
void geometry_read_wkt(const std::string &wkt, Polygon2f &g) { g = read_polygon<Polygon2f>(wkt); }
void geometry_read_wkt(const std::string &wkt, LineString2i &g) { g = read_line_string<LineString2i>(wkt); }
void geometry_read_wkt(const std::string &wkt, LineString2f &g) { g = read_line_string<LineString2f>(wkt); }

std::string geometry_to_wkt(const Point2i &g) {
    std::string out = "POINT(";
    put(out, g);
    return out + ")";
}
// Whole floats can come out without a dot: (1, 2) gives POINT(1 2), which wkt_geometry_type then
// reports as the int kind.
std::string geometry_to_wkt(const Point2f &g) {
    std::string out = "POINT(";
    put(out, g);
    return out + ")";
}
std::string geometry_to_wkt(const Polygon2i &g) { return polygon_text(g); }
std::string geometry_to_wkt(const Polygon2f &g) { return polygon_text(g); }
std::string geometry_to_wkt(const LineString2i &g) { return line_text(g); }
std::string geometry_to_wkt(const LineString2f &g) { return line_text(g); }

// Runs over the tokens without building a geometry. It checks tag, nesting and number syntax but
// not the structure, so a text that gets a kind here can still be refused by geometry_read_wkt.
IGeometry::GeometryType wkt_geometry_type(const std::string &wkt) {
    Reader r(wkt);
    const std::size_t at = r.pos();
    const std::string tag = r.word();
    // every number of the text decides the kind: integer literals only, 2i
    bool integer = true;
    int depth = 0;
    while (true) {
        r.skip();
        if (r.peek('(')) {
            if (++depth > kMaxDepth) r.fail("nesting too deep");
            // peek has just seen the character, so this only consumes it and the empty message is
            // never used.
            r.expect('(', "");
        } else if (r.peek(')')) {
            if (--depth < 0) r.fail("unbalanced ')'");
            r.expect(')', "");
        } else if (r.peek(',')) {
            r.expect(',', "");
        } else {
            const std::size_t p = r.pos();
            const std::string w = r.word();
            // EMPTY adds no number, so integer stays true and LINESTRING EMPTY is reported as the
            // int kind.
            if (w == "EMPTY") continue;
            // word() may have swallowed nan or inf, which number() must see, so the cursor goes
            // back first.
            r.seek(p);
            if (p >= wkt.size()) break;
            bool literal = false;
            r.number(&literal);
            // One number with a dot or exponent, or a nan or inf, makes the whole text float:
            // LINESTRING(1 2,3 4.0) is kLineString2f.
            integer = integer && literal;
        }
    }
    if (depth != 0) r.fail("expected ')'");
    struct Tag {
        const char *name;
        IGeometry::GeometryType i, f;
    };
    static const Tag tags[] = {
        {"POINT", IGeometry::kPoint2i, IGeometry::kPoint2f},
        {"LINESTRING", IGeometry::kLineString2i, IGeometry::kLineString2f},
        {"POLYGON", IGeometry::kPolygon2i, IGeometry::kPolygon2f},
        {"MULTIPOINT", IGeometry::kMultiPoint2i, IGeometry::kMultiPoint2f},
        {"MULTILINESTRING", IGeometry::kMultiLineString2i, IGeometry::kMultiLineString2f},
        {"MULTIPOLYGON", IGeometry::kMultiPolygon2i, IGeometry::kMultiPolygon2f},
    };
    // The tag is looked up last, so a bad number or parenthesis is reported before an unknown tag.
    for (const Tag &t : tags)
        if (tag == t.name) return integer ? t.i : t.f;
    // fail() never returns, which is why no return follows; the cursor goes back so that the
    // message quotes the tag.
    r.seek(at);
    r.skip();
    r.fail("expected a geometry tag");
}

// Text that wkt_geometry_type refuses throws from there; the empty string is returned only for a
// kind without a case in the list.
std::string wkt_geoemtry_type_name(const std::string &wkt) {
    switch (wkt_geometry_type(wkt)) {
#define LUMENFOLD_WKT_NAME(name, value) \
    case IGeometry::k##name:            \
        return #name;
        LUMENFOLD_GEOMETRY_TYPES(LUMENFOLD_WKT_NAME)
#undef LUMENFOLD_WKT_NAME
    }
    return std::string();
}

}  // namespace geometry
}  // namespace lumenfold
