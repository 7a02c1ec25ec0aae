/* Member views of the geometry classes. A getter of a class-typed member
   (a segment's end through the pair entries, a rectangle's corner, a
   polygon's rings, ...) returns a borrowed proxy that keeps its object alive
   and is recorded as lent by that object: when the object is an element of
   a container whose storage moves, the view becomes an owned copy of the
   member, as the element proxy does (runtime.h, lending records). Declared
   before the first geometry class with such members; the helpers are
   module/typemaps.i's fragment "zn_lend_member". */

%define ZN_GEOMETRY_MEMBER_VIEW(T)
%typemap(ret, noblock=1, fragment="zn_lend_member") T * {
  zn::rt::keep_alive($result, zn_self_input1);
  zn::lend_member(arg1, $result, $1);
}
%enddef

ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Point2f)
ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Point2i)
ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Vector2f)
ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Vector2i)
ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Size2f)
ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Size2i)
ZN_GEOMETRY_MEMBER_VIEW(lumenfold::geometry::Radian)
