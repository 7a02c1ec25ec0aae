/* The image viewer (zenv/io/viewer.h). Showing goes through the library's
   viewer backend, headless unless a backend is installed from C++. */

%{
#include "zenv/io/viewer.h"
%}

%apply const std::string &ZN_TEXT { const std::string &win_name };

%include "zenv/io/viewer.h"

%clear const std::string &win_name;
