/* The instance table of the container family. One row per class:
     Python class, element type (the vector's type is std::vector< element >
     as written here, the container text V), then the texts SWIG derives
     from it, which tests/containers read from this table: W (the member
     types' container), E (the element in the slice-sequence type) and the
     type that get_allocator's object names.
   %zn_vectors(ROW) applies ROW to every row (containers/family.i). */

%define %zn_vectors(ROW)
ROW(ZnMatVec, zenv::Mat, "std::vector< zenv::Mat >", "zenv::Mat", "std::allocator< zenv::Mat > *")
ROW(ZnVec4iVec, zenv::Vec4i, "std::vector< zenv::Vec< int,4 > >", "zenv::Vec< int,4 >", "std::vector< zenv::Vec< int,4 > >::allocator_type *")
ROW(ZnPointVec, zenv::Point, "std::vector< zenv::Point_< int > >", "zenv::Point_< int >", "std::allocator< zenv::Point_< int > > *")
ROW(ZnRangeVec, zenv::Range, "std::vector< zenv::Range >", "zenv::Range", "std::allocator< zenv::Range > *")
ROW(ZnKeyPointVec, zenv::extend::KeyPoint, "std::vector< zenv::extend::KeyPoint >", "zenv::extend::KeyPoint", "std::vector< zenv::extend::KeyPoint >::allocator_type *")
ROW(ZnPoint2fVec, zenv::Point2f, "std::vector< zenv::Point_< float > >", "zenv::Point_< float >", "std::vector< zenv::Point_< float > >::allocator_type *")
ROW(ZnPoint3fVec, zenv::Point3f, "std::vector< zenv::Point3_< float > >", "zenv::Point3_< float >", "std::vector< zenv::Point3_< float > >::allocator_type *")
ROW(ZnPoint2dVec, zenv::Point2d, "std::vector< zenv::Point_< double > >", "zenv::Point_< double >", "std::vector< zenv::Point_< double > >::allocator_type *")
ROW(ZnPoint3dVec, zenv::Point3d, "std::vector< zenv::Point3_< double > >", "zenv::Point3_< double >", "std::vector< zenv::Point3_< double > >::allocator_type *")
%enddef
