/* ExtractBlobs: for now the class's morphology steps (ExtractBlobs_k...),
   which the container of morphology steps holds; the operations come with
   the blob-analysis family. */
%{
#include "zenv/inspection/extract_blobs.h"
%}
%nodefaultctor zenv::ExtractBlobs;
%nodefaultdtor zenv::ExtractBlobs;
%include "zenv/inspection/extract_blobs.h"
