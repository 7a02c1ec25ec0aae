/* ZnMatx11d ... ZnMatx41d and ZnMatx11f ... ZnMatx41f: the column matrices
   zenv::Matx<T,m,1> with float and double elements, m = 1 to 4. Their
   transposes (the 1 x m rows) and their diagonals have no proxy class. The
   vectors of core/vec.i pass wherever their column matrix is expected. */

%include "core/vecx.i"

/* The `val` getter answers None when it is given no matrix; the setter keeps
   the quiet response of setters. */
%exception zenv::Matx::val {
  if (zn_null_self1 && zn::rt::ends_with("$symname", "_get")) {
    return SWIG_Py_Void();
  }
  try {
    $action
  }
  ZN_CATCH_AND_TRANSLATE(SWIG_fail)
}

/* The 4 x 1 double matrix is published without dot products, rows, columns,
   transpose, inverse and solver. */
%ignore zenv::Matx<double, 4, 1>::dot;
%ignore zenv::Matx<double, 4, 1>::ddot;
%ignore zenv::Matx<double, 4, 1>::row;
%ignore zenv::Matx<double, 4, 1>::col;
%ignore zenv::Matx<double, 4, 1>::t;
%ignore zenv::Matx<double, 4, 1>::inv;
%ignore zenv::Matx<double, 4, 1>::solve;

/* The initializer-list constructor keeps its place among the overloads (it
   is listed in the overload error) but no Python object converts to it, which
   is what SWIG warns about. */
%warnfilter(SWIGWARN_TYPEMAP_INITIALIZER_LIST) zenv::Matx::Matx;

/* The classes, in the order of the method table: double first. */
%define ZN_MATX_CLASS(NAME, T, M)
%template(NAME) zenv::Matx<T, M, 1>;
%enddef

ZN_VECX_TYPEMAPS_ON
ZN_MATX_CLASS(ZnMatx11d, double, 1)
ZN_MATX_CLASS(ZnMatx21d, double, 2)
ZN_MATX_CLASS(ZnMatx31d, double, 3)
ZN_MATX_CLASS(ZnMatx41d, double, 4)
ZN_MATX_CLASS(ZnMatx11f, float, 1)
ZN_MATX_CLASS(ZnMatx21f, float, 2)
ZN_MATX_CLASS(ZnMatx31f, float, 3)
ZN_MATX_CLASS(ZnMatx41f, float, 4)
ZN_VECX_TYPEMAPS_OFF

/* Rows (from t()) and diagonals (from diag()) reach Python as owned pointer
   objects without a class; they are freed with them. */
%define ZN_MATX_RELEASE_DIAG(T, M)
%init %{
  if (!zn::vecx::release_through_deleter< zenv::Matx< T, M, 1 >::diag_type >(
          "zenv::Matx< " #T "," #M ",1 >::diag_type *"))
    return NULL;
%}
%enddef
%define ZN_MATX_RELEASE_ROW(T, M)
%init %{
  if (!zn::vecx::release_through_deleter< zenv::Matx< T, 1, M > >("zenv::Matx< " #T ",1," #M " > *"))
    return NULL;
%}
%enddef

ZN_MATX_RELEASE_DIAG(double, 1)
ZN_MATX_RELEASE_DIAG(double, 2)
ZN_MATX_RELEASE_DIAG(double, 3)
ZN_MATX_RELEASE_DIAG(double, 4)
ZN_MATX_RELEASE_DIAG(float, 1)
ZN_MATX_RELEASE_DIAG(float, 2)
ZN_MATX_RELEASE_DIAG(float, 3)
ZN_MATX_RELEASE_DIAG(float, 4)
ZN_MATX_RELEASE_ROW(double, 2)
ZN_MATX_RELEASE_ROW(double, 3)
ZN_MATX_RELEASE_ROW(double, 4)
ZN_MATX_RELEASE_ROW(float, 2)
ZN_MATX_RELEASE_ROW(float, 3)
ZN_MATX_RELEASE_ROW(float, 4)
