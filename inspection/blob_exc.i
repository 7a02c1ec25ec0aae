/* Extended blobs: BlobExc (identity, navigation, measures, region logic)
   and the extractor ExtractBlobsExc (zenv/inspection/blob_exc.h,
   extract_blobs_exc.h). SWIG's dispatchers follow the headers' declaration
   order and defaults; the copy constructor of BlobExc is declared before the
   move constructor, so a BlobExc argument takes the copy form. Copies of an
   extractor share it; Python makes none.

   The extractor's list is lent: get_blob's BlobExc and get_all_blobs'
   ZnBlobExcVec are views that keep the extractor alive, and execute reports
   the list's storage to the lending records before it replaces the list, so
   earlier element views become owned copies (an element view of the
   container is lent by the same list). std::vector<int> (all_children) has
   no container class: an owned pointer object freed by its deleter. */
%{
#include "zenv/inspection/blob_exc.h"
#include "zenv/inspection/extract_blobs_exc.h"
%}

/* The move constructor stands in the prototype list but is never chosen:
   the copy constructor takes the same argument first. */
%warnfilter(509) zenv::BlobExc::BlobExc;
%ignore zenv::BlobExc::operator=;
%ignore zenv::ExtractBlobsExc::ExtractBlobsExc(const ExtractBlobsExc &);
%ignore zenv::ExtractBlobsExc::operator=;

%typemap(ret, noblock=1, fragment="ZnContainerHooks") const zenv::BlobExc &get_blob {
  zn::containers::lend(const_cast< std::vector< zenv::BlobExc > & >(arg1->get_all_blobs()), $result, zn_self_input1, $1);
}

%feature("action") zenv::ExtractBlobsExc::execute(const Mat &, const lumenfold::geometry::IGeometry &) {
  if (zn::rt::has_lent(&arg1->get_all_blobs())) zn::rt::storage_moves(&arg1->get_all_blobs());
  result = (bool)(arg1)->execute((zenv::Mat const &)*arg2, (lumenfold::geometry::IGeometry const &)*arg3);
}
%feature("action") zenv::ExtractBlobsExc::execute(const Mat &) {
  if (zn::rt::has_lent(&arg1->get_all_blobs())) zn::rt::storage_moves(&arg1->get_all_blobs());
  result = (bool)(arg1)->execute((zenv::Mat const &)*arg2);
}

%include "zenv/inspection/blob_exc.h"
%include "zenv/inspection/extract_blobs_exc.h"

%typemap(ret) const zenv::BlobExc &get_blob;

%init %{
  zn::rt::register_deleter(SWIGTYPE_p_std__vectorT_int_std__allocatorT_int_t_t,
                           &zn::containers::destroy< std::vector<int> >);
%}
