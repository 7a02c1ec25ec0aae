#pragma once

// Every shape type of the geometry library, for code that handles them all
// (the identifiers' X-macro table is LUMENFOLD_GEOMETRY_TYPES).
#include "lumenfold/geometry/arc.h"
#include "lumenfold/geometry/circle.h"
#include "lumenfold/geometry/ellipse.h"
#include "lumenfold/geometry/igeometry.h"
#include "lumenfold/geometry/line.h"
#include "lumenfold/geometry/point.h"
#include "lumenfold/geometry/point_sequence.h"
#include "lumenfold/geometry/polygon.h"
#include "lumenfold/geometry/radian.h"
#include "lumenfold/geometry/ray.h"
#include "lumenfold/geometry/rect.h"
#include "lumenfold/geometry/rotate_rect.h"
#include "lumenfold/geometry/segment.h"
#include "lumenfold/geometry/size.h"
#include "lumenfold/geometry/vector.h"
