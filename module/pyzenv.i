/* The top interface of _pyzenv. This file alone owns the order of the
   %includes below, and with it the order of the method table, of the module
   dictionary and of the constants. Each class family has its slot here, in the
   order the libraries declare them; a family that does not exist yet keeps its
   slot as a comment. */

%module pyzenv

/* Export markers of the libraries' headers mean nothing to SWIG. */
#define ZENV_EXPORTS
#define LUMENFOLD_EXPORTS

%{
#include <numpy/arrayobject.h>
%}

/* Binding runtime: exception translation, None as self, ownership, views. */
%include "module/runtime.i"
/* Typemaps that more than one family uses. */
%include "module/typemaps.i"

/* The standard container library first: the SwigPyIterator entries follow
   the first method-table entry. */
%include "module/std.i"
/* The container family's parameter typemaps, before any class that takes a
   container (the %templates stand at the containers slot). */
%include "containers/family.i"

/* Markers. SWIG 4.1 defines no __cplusplus; the shared-pointer library
   supplies SHARED_PTR_DISOWN. */
#undef __cplusplus
#define __cplusplus 201103
%include <std_shared_ptr.i>

/* NumPy's array interface; without it the module does not load. */
%init %{
  import_array();
%}

/* The importing thread's C++ exception state, taken while memory is there:
   the first exception a thread throws has libstdc++ allocate it, and glibc
   ends the process when that fails (the pool's workers take theirs when
   they start). */
%init %{
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc &) {
  }
%}

/* ---- Vision library: declarations in library order ------------------------ */
%include "module/constants.i"
%zn_constants("zenv/core/base_defs.h")
/* slot: BufferPoolController (core/mat) */
%include "core/buffer_pool.i"
/* slot: MatSize, MatStep, MatDataAutoLock */
%include "core/mat_size.i"
/* slot: RotatedRect */
%include "core/rotated_rect.i"
/* slot: Range */
%include "core/range.i"
/* slot: TermCriteria */
%include "core/term_criteria.i"
%zn_constants("zenv/core/hal_defs.h")
/* slot: array adapters */
%include "core/array.i"
/* slot: Mat */
%include "core/mat.i"
%zn_constants("zenv/core/array_defs.h")
/* slot: Matx tag types */
%include "core/matx_ops.i"
/* slot: value-type records, StopWatch, ParallelLoopBody, unions, float16_t */
%include "core/stopwatch.i"
%include "core/parallel_body.i"
%include "core/float16.i"
/* slot: Mat expressions */
%include "core/mat_expr.i"
/* slot: Mat iterators and operators */
%include "core/mat_iterators.i"
%include "core/mat_operators.i"
/* slot: utility functions */
%include "module/utility.i"
%include "module/exceptions.i"
/* Vision-library classes, with the constants declared between them. */
/* slot: PCA, SVD, RNG */
%include "core/pca.i"
%include "core/lda.i"
%include "core/svd.i"
%include "core/rng.i"
%include "core/linalg.i"
%zn_constants("zenv/core/kmeans_defs.h")
/* slot: core array operations: element-wise operations, statistics, norms
   and distances, joining and borders, reordering, channels, per-element
   transforms, polar coordinates, the parallel loop */
%include "imgproc/arithm.i"
%include "imgproc/statistics.i"
%include "imgproc/norm.i"
%include "imgproc/border.i"
%include "imgproc/layout.i"
%include "imgproc/reorder.i"
%include "imgproc/channels.i"
%include "imgproc/transform.i"
%include "imgproc/polar.i"
%include "imgproc/parallel_for.i"
/* clustering and sample statistics */
%include "core/clustering.i"
/* spectral transforms and scalar functions */
%include "imgproc/spectral.i"
/* slot: SHA3 */
%include "io/hash.i"
%zn_constants("zenv/io/defs.h")
/* slot: ImageViewer */
%include "io/viewer.i"
%zn_constants("zenv/imgproc/defs.h")
/* image filters: thresholds, linear, blur and derivative filters, kernels,
   morphology, integral images (after the enumerations they take) */
%include "imgproc/filter.i"
/* histograms: the Histogram record and the histogram functions */
%include "imgproc/histogram.i"
/* contrast, gamma and illumination */
%include "imgproc/enhance.i"
/* slot: contours and shape analysis (after the retrieval, approximation and
   fit modes they take) */
%include "imgproc/contours.i"
/* connected-component labelling (after the labelling constants) */
%include "imgproc/connected_components.i"
/* slot: colour conversion and demosaicing, sub-pixel sampling, ROI arrays */
%include "imgproc/color.i"
%include "imgproc/subpix.i"
%include "imgproc/roi_array.i"
/* slot: geometric image transforms (after the enumerations they take) */
%include "imgproc/warp.i"
%include "imgproc/crop.i"
%include "imgproc/annulus.i"
/* slot: ImgEnhancementLEPParam */
%include "imgproc/local_enhance.i"
%zn_constants("zenv/imgproc/layout_defs.h")
/* image files, images in memory and tiling (after the read modes and the
   tile orders they take) */
%include "io/imgcodecs.i"
/* slot: Region, PhotometricStero, Pose3DBase, CalibBoardModel, PointPairCameraModel */
%include "inspection/region.i"
/* flood fill, magic wand, scribble selection, skeleton */
%include "inspection/selection.i"
%include "calib3d/photometric_stero.i"
%include "calib3d/pose3d.i"
%include "calib3d/boards.i"
%include "calib3d/point_pair.i"
%include "calib3d/camera.i"
%zn_constants("zenv/calib3d/handeye_defs.h")
/* slot: BlobHierarchies, ExtractBlobs */
%include "inspection/extract_blobs.i"
%zn_constants("zenv/inspection/blob_defs.h")
/* slot: ExtractBlobsExc, VisionSystemCalib */
/* extended blobs: BlobExc and ExtractBlobsExc */
%include "inspection/blob_exc.i"
%include "calib3d/vision_system.i"
%zn_constants("zenv/calib3d/transform_defs.h")
/* slot: CameraCalib, EvaluateImageSharpness, EdgePolarityType, EdgeOrderType */
%include "calib3d/camera_pack.i"
%include "calib3d/single_calib.i"
%include "calib3d/multi_calib.i"
%include "calib3d/handeye.i"
/* distortion grids and the grid-based distortion functions */
%include "calib3d/distortion.i"
%include "imgproc/sharpness.i"
%include "inspection/edge_polarity.i"
%zn_constants("zenv/inspection/edge_defs.h")
/* profile caliper sets (held through std::shared_ptr) */
%include "inspection/profile_caliper.i"
%zn_constants("zenv/inspection/caliper_defs.h")
/* calipers: single-edge, dual-edge and annular, with their result records */
%include "inspection/caliper.i"
/* edge score parameters, edge widths, and the shape finders with
   CaliperDirectionType and FindEllipse's constants */
%include "inspection/edge_score.i"
%include "inspection/edge_width.i"
%include "inspection/finders.i"
/* the records of the edge inspections */
%include "inspection/edge_records.i"
/* the edge inspection results (held through std::shared_ptr) */
%include "inspection/edge_inspect_results.i"
/* the edge inspections, single edge and edge pair (after the results they fill) */
%include "inspection/edge_inspect.i"
%zn_constants("zenv/inspection/barcode_defs.h")
/* barcode decode parameters, results and readers */
%include "inspection/barcode.i"
/* slot: 2-D codes, region logic, caliper measure pairs, 3-D shapes, height and
   plane estimation, range images, template matching, region search, labels */
%include "inspection/code2d.i"
%include "inspection/region_logic.i"
/* caliper measure pairs (after the region-logic constants, before the 3-D
   shapes') */
%include "inspection/measure_pairs.i"
/* 3-D shapes with their distances, intersections and transforms, then the
   fit models */
%include "calib3d/shapes3d.i"
%include "calib3d/fit_models.i"
/* range images, their processing, height, plane and volume measures */
%include "calib3d/range_images.i"
/* template matching: point features, models, search ranges, results, runtime */
%include "inspection/point_feat.i"
%include "inspection/template_match.i"
/* free template matching, region search and its results */
%include "inspection/match_template.i"
%include "inspection/region_search.i"
/* labels: key points, labelled regions, labels, image sets (after the point
   features they hold) */
%include "io/annotation.i"
/* slot: archive classes */
%include "io/archive.i"
/* slot: Zn value types (ZnSize ... ZnPoint3d) */
%include "core/size.i"
%include "core/rect.i"
%include "core/point.i"
/* slot: ZnMatx */
%include "core/matx.i"
/* slot: ZnVec */
%include "core/vec.i"
/* slot: ZnScalar */
%include "core/scalar.i"
/* slot: RANSAC fit classes */
%include "calib3d/ransac.i"
/* slot: containers */
%include "containers/templates.i"
/* slot: drawing (after the containers, whose contour-list vector it takes,
   and the drawing constants) */
%include "imgproc/drawing.i"

/* Read-only single-precision constants, published through cvar. */
%include "module/cvar.i"

/* ---- Geometry library ---------------------------------------------------- */
/* slot: geometry classes */
/* Geometry: base and identifiers, the constants no class scopes, then the
   shape families; pairs precede the segments that derive from them. */
%include "geometry/base.i"
%include "geometry/constants.i"
%include "geometry/angles.i"
%include "geometry/sizes.i"
%include "geometry/points.i"
%include "geometry/vectors.i"
%include "geometry/member_views.i"
%include "geometry/pairs.i"
/* slot: segments and rays */
%include "geometry/segments.i"
/* slot: lines */
%include "geometry/lines.i"
/* slot: rectangles */
%include "geometry/rects.i"
/* slot: rotated rectangles */
%include "geometry/rotate_rects.i"
/* slot: circles and ellipses */
%include "geometry/circles.i"
/* slot: arcs */
%include "geometry/arcs.i"
/* slot: point sequences */
%include "geometry/point_sequences.i"
/* slot: polygons and multi-geometries */
%include "geometry/polygons.i"
/* slot: relations */
%include "geometry/relations.i"
/* slot: measures and constructions */
%include "geometry/measures/measures.i"
/* slot: set operations and editing */
%include "geometry/setops/setops.i"
/* slot: conversions and transforms; the point arithmetic functions stand
   together with Point2i_minus_point2f */
%include "geometry/transforms.i"
%include "geometry/wkt.i"
%include "geometry/point_arithmetic.i"
/* slot: Matrix3f */
%include "geometry/matrix.i"
/* transform matrices: builders and conversions to and from Mats */
%include "geometry/matrix_builders.i"
/* slot: 2-D poses */
%include "geometry/pose.i"
%include "module/geometry_exceptions.i"

/* ---- NumPy bridge: last entry of the method table ------------------------- */
/* slot: from_numpy */
%include "module/numpy_bridge.i"
