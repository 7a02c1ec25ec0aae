/* The container instances of containers/instances.i, at the containers slot
   of module/pyzenv.i (the family's typemaps: containers/family.i). */

/* The "bad iterator type" object has no proxy class: its owned objects are
   freed silently, by descriptor (the allocator handles: std_container.i). */
%init %{
  zn::rt::register_deleter(SWIGTYPE_p_std__invalid_argument, &zn::containers::destroy<std::invalid_argument>);
%}

/* A vector instance: the vector of Elem as Python class Class. The element
   type's own declarations come from its family; an element without a proxy
   class is freed silently when an owned one is released. */
%define %zn_vector_template(Class, Elem, W, E, Alloc)
%template(Class) std::vector< Elem >;
%enddef
%zn_vectors(%zn_vector_template)
%zn_shared_vectors(%zn_vector_template)

/* The geometry element types, declared here for the templates; their
   classes follow in the geometry slots (a template after a class deriving
   from it would leave that class without its base). */
namespace lumenfold {
namespace geometry {
struct Point2f;
struct Point2i;
struct Radian;
struct Rect2i;
struct RotateRect2f;
struct Segment2f;
struct MultiSegment2f;
struct MultiPoint2f;
struct LineString2f;
struct LineString2i;
struct Ring2f;
struct Ring2i;
struct Polygon2f;
struct Polygon2i;
}
}

%zn_geometry_vectors(%zn_vector_template)

%define %zn_list_template(Class, Elem, W, E, Alloc)
%template(Class) std::list< Elem >;
%enddef
%zn_geometry_lists(%zn_list_template)

/* A vector of vectors: element arguments are sequences of the inner vector
   (its proxy or any sequence of inner elements), element results new tuples
   of owned inner elements; no element is lent. */
%define %zn_nested_template_of(Class, Elem, Inner)
%typemap(in, noblock=1) const std::vector< Elem > &x (int res = SWIG_OLDOBJ), const std::vector< Elem > &value (int res = SWIG_OLDOBJ) {
  {
    std::vector< Elem > *ptr = (std::vector< Elem > *)0;
    res = swig::asptr($input, &ptr);
    if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
    if (!ptr) { %argument_nullref("$type", $symname, $argnum); }
    $1 = ptr;
  }
}
%typemap(freearg, noblock=1) const std::vector< Elem > &x, const std::vector< Elem > &value {
  if (SWIG_IsNewObj(res$argnum)) %delete($1);
}
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_VECTOR) const std::vector< Elem > &x, const std::vector< Elem > &value {
  $1 = SWIG_CheckState(swig::asptr($input, (std::vector< Elem > **)(0)));
}
%typemap(out, noblock=1) const std::vector< Elem > &front, const std::vector< Elem > &back, const std::vector< Elem > &__getitem__ {
  $result = swig::from(static_cast< const std::vector< Elem > & >(*$1));
  if (!$result) SWIG_fail;
}
%typemap(ret) const std::vector< Elem > &front, const std::vector< Elem > &back, const std::vector< Elem > &__getitem__ "";
%typemap(out, noblock=1) std::vector< Elem > pop {
  $result = swig::from(static_cast< const std::vector< Elem > & >($1));
  if (!$result) SWIG_fail;
}
%template(Class) std::vector< Inner >;
%enddef
%define %zn_nested_template(Class, Elem, W, E, Alloc)
%zn_nested_template_of(Class, Elem, std::vector< Elem >)
%enddef
%zn_nested_vectors(%zn_nested_template)
/* The same for an inner vector named by its alias. */
%define %zn_alias_nested_template(Class, Elem, Alias, W, E, Alloc)
%zn_nested_template_of(Class, Elem, Alias)
%enddef
%zn_alias_nested_vectors(%zn_alias_nested_template)

/* Vectors of the vision library's enumerations. */
%define %zn_enum_template(Class, Elem, W, E, Alloc)
%zn_enum_element(Elem)
%template(Class) std::vector< Elem >;
%enddef
%zn_enum_vectors(%zn_enum_template)

%template(ZnIntDoubleMap) std::map< int,double >;
/* Per-view results of the calibrations, keyed by view number. Their element
   proxies are lent from the map: a node removed (or the map cleared) turns
   them into owned copies. */
%typemap(ret, noblock=1) zenv::CameraViewFeatures const & __getitem__, zenv::Pose3DRT const & __getitem__ {
  zn::containers::lend(*arg1, $result, $self, $1);
}
%template(ZnIntCameraViewFeaturesMap) std::map< int,zenv::CameraViewFeatures >;
%template(ZnIntPose3DRTMap) std::map< int,zenv::Pose3DRT >;
%typemap(ret) zenv::CameraViewFeatures const & __getitem__, zenv::Pose3DRT const & __getitem__;
/* The multi-camera calibrator's view features, one map per camera. An
   element crosses by value both ways: element results are new owned maps
   (a dict before the map's class is registered), never lent. */
%typemap(out, noblock=1) const std::map< int,zenv::CameraViewFeatures > &front,
                         const std::map< int,zenv::CameraViewFeatures > &back,
                         const std::map< int,zenv::CameraViewFeatures > &__getitem__ {
  $result = swig::from(static_cast< const std::map< int,zenv::CameraViewFeatures > & >(*$1));
  if (!$result) SWIG_fail;
}
%typemap(ret) const std::map< int,zenv::CameraViewFeatures > &front, const std::map< int,zenv::CameraViewFeatures > &back,
              const std::map< int,zenv::CameraViewFeatures > &__getitem__ "";
%typemap(in, noblock=1) const std::map< int,zenv::CameraViewFeatures > &x (int res = SWIG_OLDOBJ),
                        const std::map< int,zenv::CameraViewFeatures > &value (int res = SWIG_OLDOBJ) {
  {
    std::map< int,zenv::CameraViewFeatures > *ptr = (std::map< int,zenv::CameraViewFeatures > *)0;
    res = swig::asptr($input, &ptr);
    if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
    if (!ptr) { %argument_nullref("$type", $symname, $argnum); }
    $1 = ptr;
  }
}
%typemap(freearg, noblock=1) const std::map< int,zenv::CameraViewFeatures > &x,
                             const std::map< int,zenv::CameraViewFeatures > &value {
  if (SWIG_IsNewObj(res$argnum)) %delete($1);
}
%typemap(typecheck, noblock=1, precedence=SWIG_TYPECHECK_MAP) const std::map< int,zenv::CameraViewFeatures > &x,
                                                               const std::map< int,zenv::CameraViewFeatures > &value {
  $1 = SWIG_CheckState(swig::asptr($input, (std::map< int,zenv::CameraViewFeatures > **)(0)));
}
%typemap(out, noblock=1) std::map< int,zenv::CameraViewFeatures > pop {
  $result = swig::from(static_cast< const std::map< int,zenv::CameraViewFeatures > & >($1));
  if (!$result) SWIG_fail;
}
%template(ZnIntCameraViewFeaturesMapVec) std::vector< std::map< int,zenv::CameraViewFeatures > >;

%{
#include "zenv/calib3d/calib_board.h"
#include "zenv/calib3d/camera.h"
#include "zenv/calib3d/photometric_stero.h"
#include "zenv/calib3d/pose3d.h"
#include "zenv/inspection/barcode.h"
#include "zenv/inspection/barcode_defs.h"
#include "zenv/inspection/blob_exc.h"
#include "zenv/inspection/blob_hierarchies.h"
#include "zenv/inspection/caliper.h"
#include "zenv/inspection/code2d.h"
#include "zenv/inspection/edge_polarity.h"
#include "zenv/inspection/extract_blobs.h"
#include "zenv/inspection/region.h"
%}

%init %{
  zn::rt::register_deleter(SWIGTYPE_p_zenv__Region__SelectFeature, &zn::containers::destroy<zenv::Region::SelectFeature>);
  zn::rt::register_deleter(SWIGTYPE_p_zenv__PointFeatArraySet__ChainInfo,
                           &zn::containers::destroy<zenv::PointFeatArraySet::ChainInfo>);
%}

