#pragma once

// Exact arithmetic on doubles by expansions: a value held as a sum of
// doubles whose bits do not overlap, smallest magnitude first, so that the
// largest nonzero component carries the sign (Shewchuk's error-free
// transformations). Sums and products of finite doubles are exact as long
// as nothing overflows or underflows. The predicates that decide in double
// where an error bound allows use these where it does not.

#include <cmath>
#include <vector>

namespace lumenfold {
namespace geometry {
namespace detail {

// Error-free transformations (no contraction: the library builds with
// -ffp-contract=off). x + y = a + b, and x + y = a * b, exactly.
inline void two_sum(double a, double b, double &x, double &y) {
    x = a + b;
    const double bv = x - a;
    const double av = x - bv;
    y = (a - av) + (b - bv);
}

// x + y = a + b where |a| >= |b| (or a is 0).
inline void fast_two_sum(double a, double b, double &x, double &y) {
    x = a + b;
    y = b - (x - a);
}

inline void split(double a, double &hi, double &lo) {
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

inline void two_product(double a, double b, double &x, double &y) {
    x = a * b;
    double ahi, alo, bhi, blo;
    split(a, ahi, alo);
    split(b, bhi, blo);
    y = alo * blo - (((x - ahi * bhi) - alo * bhi) - ahi * blo);
}

class Expansion {
public:
    Expansion() = default;
    explicit Expansion(double v) {
        if (v != 0) c_.push_back(v);
    }
    // a * b, exactly.
    static Expansion product(double a, double b) {
        double x, y;
        two_product(a, b, x, y);
        Expansion e;
        if (y != 0) e.c_.push_back(y);
        if (x != 0) e.c_.push_back(x);
        return e;
    }

    Expansion operator-() const {
        Expansion e = *this;
        for (double &v : e.c_) v = -v;
        return e;
    }
    Expansion operator+(const Expansion &o) const {
        Expansion e = *this;
        for (double v : o.c_) e.grow(v);
        e.compress();
        return e;
    }
    Expansion operator-(const Expansion &o) const { return *this + (-o); }
    Expansion operator*(const Expansion &o) const {
        Expansion e;
        for (double b : o.c_) {
            const Expansion s = scaled(b);
            for (double v : s.c_) e.grow(v);
        }
        e.compress();
        return e;
    }
    // +1, -1 or 0.
    int sign() const {
        for (std::size_t i = c_.size(); i-- > 0;)
            if (c_[i] != 0) return c_[i] > 0 ? 1 : -1;
        return 0;
    }
    // The value rounded to a double (the largest component and the sum of
    // the others, which is below its last bit's half but for one rounding).
    double estimate() const {
        double s = 0;
        for (double v : c_) s += v;
        return s;
    }

private:
    // Adds one double (Shewchuk's Grow-Expansion), zero components left out.
    void grow(double b) {
        std::size_t k = 0;
        double q = b;
        for (std::size_t i = 0; i < c_.size(); ++i) {
            double sum, err;
            two_sum(q, c_[i], sum, err);
            q = sum;
            if (err != 0) c_[k++] = err;
        }
        c_.resize(k);
        if (q != 0) c_.push_back(q);
    }
    // This times b (Shewchuk's Scale-Expansion), zero components left out.
    Expansion scaled(double b) const {
        Expansion e;
        if (c_.empty() || b == 0) return e;
        double q, h;
        two_product(c_[0], b, q, h);
        if (h != 0) e.c_.push_back(h);
        for (std::size_t i = 1; i < c_.size(); ++i) {
            double t1, t0, q2;
            two_product(c_[i], b, t1, t0);
            two_sum(q, t0, q2, h);
            if (h != 0) e.c_.push_back(h);
            fast_two_sum(t1, q2, q, h);
            if (h != 0) e.c_.push_back(h);
        }
        if (q != 0) e.c_.push_back(q);
        return e;
    }
    // Fewer, larger components of the same value (Shewchuk's Compress).
    void compress() {
        const std::size_t m = c_.size();
        if (m < 2) return;
        std::vector<double> g(m);
        std::size_t bottom = m - 1;
        double q = c_[m - 1];
        for (std::size_t i = m - 1; i-- > 0;) {
            double sum, err;
            fast_two_sum(q, c_[i], sum, err);
            if (err != 0) {
                g[bottom--] = sum;
                q = err;
            } else {
                q = sum;
            }
        }
        g[bottom] = q;
        std::size_t top = 0;
        for (std::size_t i = bottom + 1; i < m; ++i) {
            double sum, err;
            fast_two_sum(g[i], q, sum, err);
            if (err != 0) c_[top++] = err;
            q = sum;
        }
        c_[top++] = q;
        c_.resize(top);
        if (top == 1 && c_[0] == 0) c_.clear();
    }

    std::vector<double> c_;
};

// (ax - cx)(by - cy) - (ay - cy)(bx - cx) exactly (twice the signed area of
// the triangle a, b, c): multiplied out, the cx cy terms cancel and six
// products remain.
inline Expansion orientation_expansion(double ax, double ay, double bx, double by, double cx, double cy) {
    return Expansion::product(ax, by) - Expansion::product(ax, cy) - Expansion::product(cx, by) -
           Expansion::product(ay, bx) + Expansion::product(ay, cx) + Expansion::product(cy, bx);
}

}  // namespace detail
}  // namespace geometry
}  // namespace lumenfold
