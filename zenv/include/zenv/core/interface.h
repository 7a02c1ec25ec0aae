#pragma once

// Short names of the 8- and 16-bit element types. They stand at
// global scope, where the library's interfaces spell them (`Vec<uchar,3>`).
typedef unsigned char uchar;
typedef signed char schar;
typedef unsigned short ushort;
