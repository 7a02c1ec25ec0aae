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
ROW(ZnLabelRegionVec, zenv::extend::LabelRegion, "std::vector< zenv::extend::LabelRegion >", "zenv::extend::LabelRegion", "std::allocator< zenv::extend::LabelRegion > *")
ROW(ZnPoint2fVec, zenv::Point2f, "std::vector< zenv::Point_< float > >", "zenv::Point_< float >", "std::vector< zenv::Point_< float > >::allocator_type *")
ROW(ZnPoint3fVec, zenv::Point3f, "std::vector< zenv::Point3_< float > >", "zenv::Point3_< float >", "std::vector< zenv::Point3_< float > >::allocator_type *")
ROW(ZnPoint2dVec, zenv::Point2d, "std::vector< zenv::Point_< double > >", "zenv::Point_< double >", "std::vector< zenv::Point_< double > >::allocator_type *")
ROW(ZnPoint3dVec, zenv::Point3d, "std::vector< zenv::Point3_< double > >", "zenv::Point3_< double >", "std::vector< zenv::Point3_< double > >::allocator_type *")
ROW(ZnBlobExcVec, zenv::BlobExc, "std::vector< zenv::BlobExc >", "zenv::BlobExc", "std::vector< zenv::BlobExc >::allocator_type *")
ROW(ZnRegionVec, zenv::Region, "std::vector< zenv::Region >", "zenv::Region", "std::allocator< zenv::Region > *")
ROW(ZnRegionSelectFeatureVec, zenv::Region::SelectFeature, "std::vector< zenv::Region::SelectFeature >", "zenv::Region::SelectFeature", "std::vector< zenv::Region::SelectFeature >::allocator_type *")
ROW(ZnPointFeatVec, zenv::PointFeat, "std::vector< zenv::PointFeat >", "zenv::PointFeat", "std::allocator< zenv::PointFeat > *")
ROW(ZnTemplateMatchResultVec, zenv::TemplateMatchResult, "std::vector< zenv::TemplateMatchResult >", "zenv::TemplateMatchResult", "std::allocator< zenv::TemplateMatchResult > *")
ROW(ZnRegionMatchResultVec, zenv::RegionSearchResult, "std::vector< zenv::RegionSearchResult >", "zenv::RegionSearchResult", "std::vector< zenv::RegionSearchResult >::allocator_type *")
ROW(ZnChainInfoVec, zenv::PointFeatArraySet::ChainInfo, "std::vector< zenv::PointFeatArraySet::ChainInfo >", "zenv::PointFeatArraySet::ChainInfo", "std::allocator< zenv::PointFeatArraySet::ChainInfo > *")
ROW(ZnCaliperSingleEdgeResultVec, zenv::CaliperSingleEdgeResult, "std::vector< zenv::CaliperSingleEdgeResult >", "zenv::CaliperSingleEdgeResult", "std::allocator< zenv::CaliperSingleEdgeResult > *")
ROW(ZnCaliperDualEdgeResultVec, zenv::CaliperDualEdgeResult, "std::vector< zenv::CaliperDualEdgeResult >", "zenv::CaliperDualEdgeResult", "std::vector< zenv::CaliperDualEdgeResult >::allocator_type *")
ROW(ZnEdgeWidthVec, zenv::EdgeWidth, "std::vector< zenv::EdgeWidth >", "zenv::EdgeWidth", "std::allocator< zenv::EdgeWidth > *")
ROW(ZnEdgeFlawVec, zenv::EdgeFlaw, "std::vector< zenv::EdgeFlaw >", "zenv::EdgeFlaw", "std::vector< zenv::EdgeFlaw >::allocator_type *")
ROW(ZnCircularAnnulusSectionVec, zenv::CircularAnnulusSection, "std::vector< zenv::CircularAnnulusSection >", "zenv::CircularAnnulusSection", "std::vector< zenv::CircularAnnulusSection >::allocator_type *")
ROW(ZnBarcodeResultVec, zenv::BarcodeResult, "std::vector< zenv::BarcodeResult >", "zenv::BarcodeResult", "std::allocator< zenv::BarcodeResult > *")
ROW(ZnCode2DResultVec, zenv::Code2DResult, "std::vector< zenv::Code2DResult >", "zenv::Code2DResult", "std::vector< zenv::Code2DResult >::allocator_type *")
ROW(ZnCameraModelVec, zenv::CameraModel, "std::vector< zenv::CameraModel >", "zenv::CameraModel", "std::allocator< zenv::CameraModel > *")
%enddef

/* Vectors of geometry values (element types of lumenfold::geometry). */
%define %zn_geometry_vectors(ROW)
ROW(Point2fVec, lumenfold::geometry::Point2f, "std::vector< lumenfold::geometry::Point2f >", "lumenfold::geometry::Point2f", "std::list< lumenfold::geometry::Point2f >::allocator_type *")
ROW(Point2iVec, lumenfold::geometry::Point2i, "std::vector< lumenfold::geometry::Point2i >", "lumenfold::geometry::Point2i", "std::allocator< lumenfold::geometry::Point2i > *")
ROW(RadianVec, lumenfold::geometry::Radian, "std::vector< lumenfold::geometry::Radian >", "lumenfold::geometry::Radian", "std::vector< lumenfold::geometry::Radian >::allocator_type *")
ROW(Rect2iVec, lumenfold::geometry::Rect2i, "std::vector< lumenfold::geometry::Rect2i >", "lumenfold::geometry::Rect2i", "std::vector< lumenfold::geometry::Rect2i >::allocator_type *")
ROW(RotateRect2fVec, lumenfold::geometry::RotateRect2f, "std::vector< lumenfold::geometry::RotateRect2f >", "lumenfold::geometry::RotateRect2f", "std::vector< lumenfold::geometry::RotateRect2f >::allocator_type *")
ROW(Segment2fVec, lumenfold::geometry::Segment2f, "std::vector< lumenfold::geometry::Segment2f >", "lumenfold::geometry::Segment2f", "std::vector< lumenfold::geometry::Segment2f >::allocator_type *")
ROW(MultiSegment2fVec, lumenfold::geometry::MultiSegment2f, "std::vector< lumenfold::geometry::MultiSegment2f >", "lumenfold::geometry::MultiSegment2f", "std::allocator< lumenfold::geometry::MultiSegment2f > *")
ROW(MultiPoint2fVec, lumenfold::geometry::MultiPoint2f, "std::vector< lumenfold::geometry::MultiPoint2f >", "lumenfold::geometry::MultiPoint2f", "std::vector< lumenfold::geometry::MultiPoint2f >::allocator_type *")
ROW(LineString2fVec, lumenfold::geometry::LineString2f, "std::vector< lumenfold::geometry::LineString2f >", "lumenfold::geometry::LineString2f", "std::allocator< lumenfold::geometry::LineString2f > *")
ROW(LineString2iVec, lumenfold::geometry::LineString2i, "std::vector< lumenfold::geometry::LineString2i >", "lumenfold::geometry::LineString2i", "std::vector< lumenfold::geometry::LineString2i >::allocator_type *")
ROW(Ring2fVec, lumenfold::geometry::Ring2f, "std::vector< lumenfold::geometry::Ring2f >", "lumenfold::geometry::Ring2f", "std::vector< lumenfold::geometry::Ring2f >::allocator_type *")
ROW(Ring2iVec, lumenfold::geometry::Ring2i, "std::vector< lumenfold::geometry::Ring2i >", "lumenfold::geometry::Ring2i", "std::vector< lumenfold::geometry::Ring2i >::allocator_type *")
ROW(Polygon2fVec, lumenfold::geometry::Polygon2f, "std::vector< lumenfold::geometry::Polygon2f >", "lumenfold::geometry::Polygon2f", "std::vector< lumenfold::geometry::Polygon2f >::allocator_type *")
ROW(Polygon2iVec, lumenfold::geometry::Polygon2i, "std::vector< lumenfold::geometry::Polygon2i >", "lumenfold::geometry::Polygon2i", "std::allocator< lumenfold::geometry::Polygon2i > *")
%enddef

/* Lists of geometry values: ROW(Python class, element type, W, E, allocator). */
%define %zn_geometry_lists(ROW)
ROW(Point2fList, lumenfold::geometry::Point2f, "std::list< lumenfold::geometry::Point2f >", "lumenfold::geometry::Point2f", "std::list< lumenfold::geometry::Point2f >::allocator_type *")
ROW(Point2iList, lumenfold::geometry::Point2i, "std::list< lumenfold::geometry::Point2i >", "lumenfold::geometry::Point2i", "std::allocator< lumenfold::geometry::Point2i > *")
%enddef

/* Vectors of vectors: ROW(Python class, inner element type, ...). Elements
   are read as sequences of the inner vector and returned as tuples. */
%define %zn_nested_vectors(ROW)
ROW(Point2iVecVec, lumenfold::geometry::Point2i, "std::vector< std::vector< lumenfold::geometry::Point2i > >", "std::vector< lumenfold::geometry::Point2i,std::allocator< lumenfold::geometry::Point2i > >", "std::vector< std::vector< lumenfold::geometry::Point2i > >::allocator_type *")
ROW(ZnPointFeatVecVec, zenv::PointFeat, "std::vector< std::vector< zenv::PointFeat > >", "std::vector< zenv::PointFeat,std::allocator< zenv::PointFeat > >", "std::allocator< std::vector< zenv::PointFeat,std::allocator< zenv::PointFeat > > > *")
ROW(ZnCaliperSingleEdgeResultVecVec, zenv::CaliperSingleEdgeResult, "std::vector< std::vector< zenv::CaliperSingleEdgeResult > >", "std::vector< zenv::CaliperSingleEdgeResult,std::allocator< zenv::CaliperSingleEdgeResult > >", "std::allocator< std::vector< zenv::CaliperSingleEdgeResult,std::allocator< zenv::CaliperSingleEdgeResult > > > *")
ROW(ZnCaliperDualEdgeResultVecVec, zenv::CaliperDualEdgeResult, "std::vector< std::vector< zenv::CaliperDualEdgeResult > >", "std::vector< zenv::CaliperDualEdgeResult,std::allocator< zenv::CaliperDualEdgeResult > >", "std::allocator< std::vector< zenv::CaliperDualEdgeResult,std::allocator< zenv::CaliperDualEdgeResult > > > *")
%enddef

/* Vectors of vectors whose inner vector the library names by an alias:
   ROW(Python class, inner element type, alias, W, E, allocator). The
   container texts (self, swap, the copy form, the prototypes' qualifier)
   name the alias; W and E spell the inner vector out. */
%define %zn_alias_nested_vectors(ROW)
ROW(ZnEdgeWidthVecVev, zenv::EdgeWidth, zenv::EdgeWidthSet, "std::vector< std::vector< zenv::EdgeWidth,std::allocator< zenv::EdgeWidth > > >", "std::vector< zenv::EdgeWidth,std::allocator< zenv::EdgeWidth > >", "std::allocator< std::vector< zenv::EdgeWidth,std::allocator< zenv::EdgeWidth > > > *")
%enddef

/* Vectors of shared blob holders: an element read (index, front, back, pop)
   or an iterator value is a new holder sharing the blob (None for an empty
   element read); nothing is lent. */
%define %zn_shared_vectors(ROW)
ROW(ZnBlobVec, zenv::Blob::Ptr, "std::vector< std::shared_ptr< zenv::Blob > >", "std::shared_ptr< zenv::Blob >", "std::allocator< std::shared_ptr< zenv::Blob > > *")
%enddef

/* Vectors of the vision library's enumerations. */
%define %zn_enum_vectors(ROW)
ROW(ZNEdgePolarityTypeVec, zenv::EdgePolarityType, "std::vector< enum zenv::EdgePolarityType >", "zenv::EdgePolarityType", "std::allocator< enum zenv::EdgePolarityType > *")
ROW(ZnBarTypeVec, zenv::BarType, "std::vector< enum zenv::BarType >", "zenv::BarType", "std::allocator< enum zenv::BarType > *")
ROW(ZnBlobMorphOpTypeVec, zenv::ExtractBlobs::MorphOpType, "std::vector< enum zenv::ExtractBlobs::MorphOpType >", "zenv::ExtractBlobs::MorphOpType", "std::allocator< enum zenv::ExtractBlobs::MorphOpType > *")
ROW(ZnPhotometricResultTypeVec, zenv::PhotometricStero::ResultType, "std::vector< enum zenv::PhotometricStero::ResultType >", "zenv::PhotometricStero::ResultType", "std::vector< enum zenv::PhotometricStero::ResultType >::allocator_type *")
%enddef
