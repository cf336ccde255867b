// The internal problem record and its release; the transformation between the application and
// the internal problem is declared in presolve.h.
#pragma once

#include "transform/internal_problem.h"
