#pragma once

// The k-means assignment kernel, built twice: for the baseline instruction
// set and for AVX2 (without FMA). Both compute every distance with the same
// single-precision operations in the same order, so they give the same bits;
// kmeans picks one once per process.

#include <cstdint>

namespace zenv {
namespace detail {

// For each of `rows` samples of d values (row after row from x): the index of
// the nearest of k centres (ct: the centres transposed, d rows of k values;
// the first of equals) into label, its squared distance into dist. dp is room
// for k distances.
namespace kmeans_base {
void nearest_rows(const float* x, std::int64_t rows, int d, const float* ct, int k, float* dp, int* label,
                  float* dist);
}  // namespace kmeans_base

namespace kmeans_avx2 {
void nearest_rows(const float* x, std::int64_t rows, int d, const float* ct, int k, float* dp, int* label,
                  float* dist);
}  // namespace kmeans_avx2

}  // namespace detail
}  // namespace zenv
