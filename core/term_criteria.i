/* TermCriteria: the stop rule of iterative algorithms, with its type bits
   TermCriteria_kCount, TermCriteria_kMaxIter and TermCriteria_kEps. */
%include "core/records.i"

/* No Python entry copies or assigns a TermCriteria. */
%ignore zenv::TermCriteria::TermCriteria(const TermCriteria &);
%ignore zenv::TermCriteria::operator=;

%include "zenv/core/term_criteria.h"
