/* BufferPoolController: the control interface of an allocator's buffer pool.
   No entry makes one; the four operations work on any object of the class. */
%{
#include "zenv/core/mat.h"
%}

%include "zenv/core/buffer_pool.h"
