/* Range: the half-open index interval [start, end). */
%include "core/records.i"

/* No Python entry copies or assigns a Range. */
%ignore zenv::Range::Range(const Range &);
%ignore zenv::Range::operator=;

%include "zenv/core/range.h"
