/* Basic blobs: Blob and BlobHierarchies, held through std::shared_ptr (the
   runtime's holder rules: None, an empty holder or a deleted proxy as self
   raise the argument 1 TypeError; delete frees a holder once), and the
   extractor ExtractBlobs by pointer (zenv/inspection/blob_hierarchies.h,
   extract_blobs.h). Every blob or hierarchy result is a new holder sharing
   ownership, None when empty. A blob holder keeps its hierarchy's data
   alive; the module keeps no link of its own. */
%{
#include "zenv/inspection/blob_hierarchies.h"
#include "zenv/inspection/extract_blobs.h"
%}

%zn_shared_ptr(zenv::Blob)
%zn_shared_ptr(zenv::BlobHierarchies)

%ignore zenv::Blob::operator=;
%ignore zenv::Blob::Blob(const Blob &);
%ignore zenv::BlobHierarchies::BlobHierarchies(const BlobHierarchies &);
%ignore zenv::ExtractBlobs::ExtractBlobs(const ExtractBlobs &);
%ignore zenv::ExtractBlobs::operator=;
%nodefaultctor zenv::BlobHierarchies;

%include "zenv/inspection/blob_hierarchies.h"
%include "zenv/inspection/extract_blobs.h"
