/* RotatedRect: centre, size and angle, the corners, the enclosing integer
   rectangle. The centre and size getters give views into the rectangle that
   keep it alive (the runtime's rule for pointer results). */
%include "core/records.i"

/* No Python entry copies or assigns a RotatedRect. */
%ignore zenv::RotatedRect::RotatedRect(const RotatedRect &);
%ignore zenv::RotatedRect::operator=;

/* points() writes four corners through pts. A pointer object is accepted only
   when it is known to reach four points: a ZnPoint2fVec element with at least
   three more elements after it. A lone point, a view of one point and None
   are refused with the argument's TypeError. */
%typemap(in, noblock=1) zenv::Point2f pts[] (void *argp = 0, int res = 0, std::size_t extent = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor(zenv::Point_< float > *), 0);
  if (!SWIG_IsOK(res) || !argp || !zn::rt::get_extent($input, &extent) || extent < 4 * sizeof(zenv::Point2f)) {
    %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
  }
  $1 = %reinterpret_cast(argp, $ltype);
}

%include "zenv/core/rotated_rect.h"

%clear zenv::Point2f pts[];
