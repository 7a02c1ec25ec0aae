/* The bit-cast unions zn16suf, zn32suf and zn64suf, and float16_t, the
   half-precision value built from a float or from raw bits. */
%include "core/records.i"

/* The unions' member types, as the messages spell them. */
typedef unsigned short ushort;

%include "zenv/core/float16.h"
