#pragma once

// The library's pseudo-random number generator: a multiply-with-carry
// generator whose whole state is one 64-bit word (the low 32 bits the last
// output word, the high 32 bits the carry), multiplier 4164903690, base 2^32.
//
// The stepping, the conversions and `uniform` are inline and exported entry
// points of every binary that compiles them; their results are bit-exact
// (no contraction, no excess precision). `fill` and `gaussian` live in the
// library (zenv/src/core/linalg/rng.cpp).

#include <cstring>

#include "zenv/core/array.h"
#include "zenv/core/exports.h"
#include "zenv/core/float16.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS RNG {
public:
    // Distribution types of fill.
    enum { kUniform = 0, kNormal = 1 };

    // The state 4294967295 (output word all ones, carry 0).
    RNG();
    // The given state; 0 gives 4294967295.
    RNG(uint64 _state);
    RNG(const RNG &other);
    // Copies the state only.
    RNG &operator=(const RNG &other);

    // One step: state = lo(state) * 4164903690 + hi(state); returns the new
    // output word.
    unsigned next();

    // One step each; the output word cut to the type's width.
    operator uchar();
    operator signed char();
    operator ushort();
    operator short();
    operator unsigned();
    operator int();
    // One step: the output word times 2^-32 in single precision, in [0, 1].
    operator float();
    // Two steps (the first draw the high word): times 2^-64, in [0, 1].
    operator double();

    // The same as next().
    unsigned operator()();
    // 0 for n = 0 without a step; otherwise one step, the output word mod n.
    unsigned operator()(unsigned n);

    // a for a == b without a step; otherwise a + (draw mod (b - a)) in 32-bit
    // wrap-around arithmetic: [a, b) for a < b.
    int uniform(int a, int b);
    // u * (b - a) + a, rounded after each operation, u from operator float();
    // always one step.
    float uniform(float a, float b);
    // The same in double, u from operator double() (two steps).
    double uniform(double a, double b);

    // Fills the array, one draw per element in row-major order, channels in
    // order. kUniform: integer depths by uniform(int, int) over [ceil(a),
    // ceil(b)) and the result saturated to the depth; 32F and 64F by
    // uniform(float, float) and uniform(double, double). kNormal: a + b *
    // gaussian(1), saturated to the depth. a and b hold one value for all
    // channels or one per channel (any numeric type, any shape). With
    // saturate_range the uniform bounds are first clamped to the depth's
    // range. The array must not be empty and must not have 16F depth.
    void fill(InputOutputArray mat, int dist_type, InputArray a, InputArray b, bool saturate_range = false);
    void fill(Mat &mat, int dist_type, const Mat &a, const Mat &b, bool saturate_range = false);

    // A normal deviate with mean 0 and standard deviation sigma: the polar
    // method on operator double() draws, no spare kept between calls. A state
    // that yields no accepted pair in 1000 attempts (the two fixed states
    // 0 and 17888125139539722239) raises ArgumentsError.
    double gaussian(double sigma);

    uint64 state;

    // The two states are equal.
    bool operator==(const RNG &other) const;

    virtual ~RNG();
};

// The process-wide generator, which starts from RNG(). There is one for the
// whole process, shared by every thread.
ZENV_EXPORTS RNG &the_rng();

// the_rng() = RNG((uint64)(int64)seed).
ZENV_EXPORTS void set_rng_seed(int seed);

// the_rng().fill(dst, RNG::kUniform, low, high) and (dst, RNG::kNormal, mean,
// stddev).
ZENV_EXPORTS void randu(InputOutputArray dst, InputArray low, InputArray high);
ZENV_EXPORTS void randn(InputOutputArray dst, InputArray mean, InputArray stddev);

// Swaps the elements at (rng(n), rng(n)), all channels of an element
// together, round(n * iter_factor) times (half to even), n the element
// count; a null rng draws from the_rng(). A factor that is NaN or asks for
// more than 2^26 swaps raises ArgumentsError.
ZENV_EXPORTS void rand_shuffle(InputOutputArray dst, double iter_factor = 1., RNG *rng = 0);

#ifndef SWIG

__attribute__((used)) inline RNG::RNG() : state(0xFFFFFFFFu) {}

__attribute__((used)) inline RNG::RNG(uint64 _state) : state(_state ? _state : 0xFFFFFFFFu) {}

__attribute__((used)) inline RNG::RNG(const RNG &other) : state(other.state) {}

__attribute__((used)) inline RNG &RNG::operator=(const RNG &other) {
    state = other.state;
    return *this;
}

__attribute__((used)) inline unsigned RNG::next() {
    // lo < 2^32 and the multiplier < 2^32, so the sum stays below 2^64.
    state = static_cast<uint64>(static_cast<unsigned>(state)) * 4164903690u + static_cast<unsigned>(state >> 32);
    return static_cast<unsigned>(state);
}

__attribute__((used)) inline RNG::operator uchar() { return static_cast<uchar>(next()); }

__attribute__((used)) inline RNG::operator signed char() {
    const uchar u = static_cast<uchar>(next());
    signed char s;
    std::memcpy(&s, &u, 1);
    return s;
}

__attribute__((used)) inline RNG::operator ushort() { return static_cast<ushort>(next()); }

__attribute__((used)) inline RNG::operator short() {
    const ushort u = static_cast<ushort>(next());
    short s;
    std::memcpy(&s, &u, sizeof s);
    return s;
}

__attribute__((used)) inline RNG::operator unsigned() { return next(); }

__attribute__((used)) inline RNG::operator int() {
    const unsigned u = next();
    int i;
    std::memcpy(&i, &u, sizeof i);
    return i;
}

__attribute__((used)) inline RNG::operator float() {
    // The draw rounds to single precision first; 2^-32 is exact.
    return static_cast<float>(next()) * 2.3283064365386962890625e-10f;
}

__attribute__((used)) inline RNG::operator double() {
    const uint64 hi = next();
    const uint64 v = (hi << 32) | next();
    return static_cast<double>(v) * 5.4210108624275221700372640043497e-20;
}

__attribute__((used)) inline unsigned RNG::operator()() { return next(); }

__attribute__((used)) inline unsigned RNG::operator()(unsigned n) { return n ? next() % n : 0u; }

__attribute__((used)) inline int RNG::uniform(int a, int b) {
    if (a == b) return a;
    const unsigned span = static_cast<unsigned>(b) - static_cast<unsigned>(a);
    const unsigned u = static_cast<unsigned>(a) + next() % span;
    int i;
    std::memcpy(&i, &u, sizeof i);
    return i;
}

__attribute__((used)) inline float RNG::uniform(float a, float b) {
    const float u = static_cast<float>(*this);
    const float d = b - a;
    const float p = u * d;
    return p + a;
}

__attribute__((used)) inline double RNG::uniform(double a, double b) {
    const double u = static_cast<double>(*this);
    const double d = b - a;
    const double p = u * d;
    return p + a;
}

__attribute__((used)) inline bool RNG::operator==(const RNG &other) const { return state == other.state; }

__attribute__((used)) inline RNG::~RNG() {}

#endif  // SWIG

}  // namespace zenv
