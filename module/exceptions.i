/* The vision library's exception family, its switch and its hook. */
%{
#include "zenv/core/exceptions.h"
%}

/* The constructors' texts (see the catalogue in module/typemaps.i). */
%apply const std::string &ZN_TEXT { const std::string &msg, const std::string &func, const std::string &file };

%include "zenv/core/exceptions.h"

%clear const std::string &msg, const std::string &func, const std::string &file;
