#pragma once

// The geometry types of the relations' pair tables, for the generated pair
// wrappers.
#include "lumenfold/geometry/shapes.h"
