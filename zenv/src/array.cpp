// The argument adapters' construction and destruction, and the placeholder for
// an absent array.

#include "core/utility"
#include "zenv/core/array.h"

namespace zenv {

_InputArray::_InputArray() : flags(kNone), obj(nullptr), sz{0, 0} {}

_InputArray::~_InputArray() {}

_OutputArray::_OutputArray() {}

_OutputArray::~_OutputArray() {}

_InputOutputArray::_InputOutputArray() {}

_InputOutputArray::~_InputOutputArray() {}

const _InputOutputArray& no_array() {
    static const _InputOutputArray* none = new _InputOutputArray;  // lives until the process ends
    return *none;
}

}  // namespace zenv
