/* Message digests: MD5, SHA1, SHA256 and SHA3 (zenv/io/hash.h). The data of
   add and of the counted call take the raw form (module/typemaps.i); the
   text call takes a text. */

%{
#include "zenv/io/hash.h"
%}

%apply const char *ZN_RAW { const char *data };
%apply (const char *ZN_RAW, size_t ZN_RAW_SIZE) { (const char *data, size_t size) };
%apply const std::string &ZN_TEXT { const std::string &text };

%include "zenv/io/hash.h"

%clear const char *data;
%clear (const char *data, size_t size);
%clear const std::string &text;
