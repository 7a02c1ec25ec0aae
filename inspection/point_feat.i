/* Point features of the template matcher: PointFeat and PointFeatArraySet
   (plain value classes; the chain record PointFeatArraySet::ChainInfo has no
   class and reaches Python only as an opaque element of ZnChainInfoVec). The
   containers ZnPointFeatVec, ZnPointFeatVecVec and ZnChainInfoVec are rows of
   containers/instances.i. */
%{
#include "zenv/inspection/point_feat.h"
%}

/* The views of `pt` and `size` point into the feature: they keep it alive and
   are lent by it, so that a feature inside a container whose storage moves
   hands its views over with it (runtime.h, lending records). */
%{
namespace zn {
namespace inspection {

template <class T>
void *clone_member(const void *member) {
    return new T(*static_cast<const T *>(member));
}

}  // namespace inspection
}  // namespace zn
%}
%typemap(ret, noblock=1) lumenfold::geometry::Point2f *pt, zenv::Size2d *size {
  zn::rt::keep_alive($result, zn_self_input1);
  if ($1) zn::rt::lend_element(arg1, $result, $1, sizeof(*$1), &zn::inspection::clone_member< $*1_ltype >, sizeof(*arg1));
}

%include "zenv/inspection/point_feat.h"

%typemap(ret) lumenfold::geometry::Point2f *pt, zenv::Size2d *size;
