#pragma once

// Module-side helpers of the Mat family (core/mat.i, core/mat_size.i): storage
// pins of pointer objects into elements, extents of what a caller hands over,
// and the readability of extent records.

#include <Python.h>

#include <cstddef>

#include "zenv/core/mat.h"

struct swig_type_info;

namespace zn {
namespace mat {

// Gives the pointer object `obj` into m's elements at p the extent from p to
// the end of the storage record m holds (nothing outside it). Returns that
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

// Free-standing extent records made from pointer objects: where their p came
// from. A record of a header (its `size` member) or one whose ints the module
// cannot bound is readable; one made from a pointer object whose reach is
// known forward only cannot have its dimension count (p[-1]) read.
void note_free_size(const zenv::MatSize *s, bool bounded);
void forget_free_size(const zenv::MatSize *s);
// Throws std::invalid_argument when s points nowhere or out of known reach.
void require_readable_size(const zenv::MatSize *s, const char *entry, int argnum);

// The elements a header over outside bytes reaches: its storage record's size.
std::size_t outside_reach(const zenv::Mat *m);

}  // namespace mat
}  // namespace zn
