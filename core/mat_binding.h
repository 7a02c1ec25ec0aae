#pragma once

// Module-side helpers of the Mat family (core/mat.i, core/mat_size.i): storage
// pins of pointer objects into elements, extents of what a caller hands over,
// and the readability of extent records.

#include <Python.h>

#include <cstddef>
#include <vector>

#include "zenv/core/mat.h"
#include "zenv/core/mat_expr.h"
#include "zenv/core/mat_iterators.h"
#include "zenv/core/pca.h"
#include "zenv/core/svd.h"

struct swig_type_info;

namespace zenv {
class RangeImage;
class PointPairCameraModel;
}  // namespace zenv

namespace zn {
namespace mat {

// Gives the pointer object `obj` into m's elements at p the extent from p to
// the end of the storage record m holds (nothing outside it, and nothing at
// all without a matrix: a pointer the module cannot place). Returns that
// record with one more reference for the pin the caller makes of it (an owned
// record pointer object that obj holds, whose deleter is unpin), or null when
// the pointer reaches nothing.
zenv::MatData *pin_record(PyObject *obj, const zenv::Mat *m, const void *p);
// Drops a pin's reference; the last one hands the record back.
void unpin(void *record);

// The bytes a wrapped argument reaches from its address, when the module
// knows them (pointer objects it made, str copies); false when it cannot.
bool known_extent(PyObject *obj, std::size_t *bytes);

// Raises std::invalid_argument (ValueError) naming the entry when `need`
// bytes reach beyond the `have` bytes known behind argument argnum.
void require_extent(const char *entry, int argnum, std::size_t have, std::size_t need);

// Extent records (MatSize). The ints a record reads through p (its dimension
// count p[-1], then the extents) are those of a header's own arrays: the
// record `size` of a header (the view its getter returns, found through the
// view's owner) reads its header's own `dims`, `rows` and `cols`, or its
// shape block, or, after Mat_size_set, the own arrays of the header the
// stored record came from (note_size_source). A free-standing record (made
// from a pointer object, or pointing nowhere) reads ints the module cannot
// vouch for. A record fits when p[-1] and the extents it names (two at least
// for two dimensions or fewer, as the call operator reads them) lie in the
// ints it reads.
//
// Mat_size_set: the header h now reads its extents through s (the record of
// the Python object obj); false when s does not fit.
bool note_size_source(const zenv::Mat *h, const zenv::MatSize *s, PyObject *obj);
// Throws std::invalid_argument (zn::layout::kText) when the record of obj
// does not fit.
void require_readable_size(const zenv::MatSize *s, PyObject *obj);

// The elements a header over outside bytes reaches: its storage record's size.
std::size_t outside_reach(const zenv::Mat *m);

}  // namespace mat

// The layout rule of module/runtime.h for the records of the Mat family. A
// header fits its storage when: its dimension count is 0 to 2 with its shape
// in its own fields (`rows` and `cols`; `dims` 0 has no extents) or equals
// the count of its own shape block (`rows` and `cols` then -1); size.p points
// at those own extents, or at the own extents of the header its size record
// came from (Mat_size_set), which then hold as many extents, with the same
// count before them; the extents are not negative; and, with elements, the
// storage record u is set and keeps its bytes alive (owns its block, or
// holds the owner of the bytes it borrows), datastart <= data <= dataend <=
// datalimit lie in its bytes, the element stride is the element size of the type, and the
// last element (by the larger of each own and size.p extent and the strides)
// and, for a header marked continuous, the whole count of elements end by
// dataend. Records holding headers fit when their headers fit (also those of
// other families whose getters hand out a view of a header they hold: a
// range image's data, a point-pair model's matrix); an adapter when what it
// refers to fits; an iterator when its matrix fits.
namespace layout {
bool fits(const zenv::Mat *m);
bool fits(const std::vector<zenv::Mat> *v);
bool fits(const zenv::MatExpr *e);
bool fits(const zenv::_InputArray *a);
bool fits(const zenv::PCA *p);
bool fits(const zenv::SVD *s);
bool fits(const zenv::MatConstIterator *it);
bool fits(const zenv::RangeImage *r);
bool fits(const zenv::PointPairCameraModel *p);
}  // namespace layout
}  // namespace zn
