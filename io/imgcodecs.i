/* Image files, images in memory and tiling (zenv/io/imgcodecs.h). The
   names without a suffix take the path as a wide text; the narrow forms are
   the *_ascii entries. have_image_reader and have_image_writer try the wide
   form first (the wide test ranks before the narrow one): every str (and
   None) reaches it, and only a `char *` or `std::string *` pointer object
   the narrow one. */

%{
#include "zenv/io/imgcodecs.h"
%}

%include <std_wstring.i>

%rename(imread_ascii) zenv::imread(const String &, ImreadModes);
%rename(imread_ascii) zenv::imread(const String &);
%rename(imwrite_ascii) zenv::imwrite(const String &, InputArray, const std::vector<int> &);
%rename(imwrite_ascii) zenv::imwrite(const String &, InputArray);

/* Narrow paths and the format text: texts. */
%apply const std::string &ZN_TEXT { const zenv::String &filename, const zenv::String &ext };

%include "zenv/io/imgcodecs.h"

%clear const zenv::String &filename, const zenv::String &ext;
