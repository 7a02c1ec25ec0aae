/* Template matching: TemplateMatchModel, TemplateMatchDof,
   TemplateMatchResult, TemplateMatchResultSet and TemplateMatchRuntime
   (handles: copies share one implementation; Python makes none), and the
   search modes (constants TemplateMatchRuntime_k...). Their containers are
   rows of containers/instances.i. */
%{
#include "zenv/inspection/template_match.h"
%}

%ignore zenv::TemplateMatchModel::TemplateMatchModel(const TemplateMatchModel &);
%ignore zenv::TemplateMatchModel::operator=;
%ignore zenv::TemplateMatchDof::TemplateMatchDof(const TemplateMatchDof &);
%ignore zenv::TemplateMatchDof::operator=;
%ignore zenv::TemplateMatchResult::TemplateMatchResult(const TemplateMatchResult &);
%ignore zenv::TemplateMatchResult::operator=;
%ignore zenv::TemplateMatchResultSet::TemplateMatchResultSet(const TemplateMatchResultSet &);
%ignore zenv::TemplateMatchResultSet::operator=;
%ignore zenv::TemplateMatchRuntime::TemplateMatchRuntime(const TemplateMatchRuntime &);
%ignore zenv::TemplateMatchRuntime::operator=;

/* `long` is 32 bits wide; the Dof's size getters write through double *
   pointer objects. */
%apply long ZN_INT32 { long thre, long num, long milliseconds, long index };
%apply double &ZN_OUT { double &nominal, double &low, double &high };

%include "zenv/inspection/template_match.h"

%clear long thre, long num, long milliseconds, long index;
%clear double &nominal, double &low, double &high;
