/* Number and enumeration data members keep SWIG's plain assignment (quiet
   for None as self). The class-typed member rule of module/runtime.i is
   written for SWIGTYPE, which SWIG also falls back to for numbers, since it
   has no memberin typemap of its own for them. */
%typemap(memberin, noblock=1) bool, char, signed char, unsigned char, short, unsigned short, int, unsigned int,
                              long, unsigned long, long long, unsigned long long, float, double, enum SWIGTYPE {
  if (arg1) $1 = $input;
}
