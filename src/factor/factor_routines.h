// The sparse symmetric indefinite solvers as the barrier linear systems call them: one table of
// entry points, so that a test can put a double of the factorizations (scripted statuses) or a
// wrapper of the platform solver (injected errors) in their place.
#pragma once

#include "factor/ma27.h"
#include "factor/ma57.h"
#include "platform/mkl_pardiso.h"

struct FactorRoutines {
  decltype(&vpr_ma27id_) ma27id;
  decltype(&vpr_ma27ad_) ma27ad;
  decltype(&vpr_ma27bd_) ma27bd;
  decltype(&vpr_ma27cd_) ma27cd;
  decltype(&vpr_ma57id_) ma57id;
  decltype(&vpr_ma57ad_) ma57ad;
  decltype(&vpr_ma57bd_) ma57bd;
  decltype(&vpr_ma57cd_) ma57cd;
  decltype(&vpr_ma57ed_) ma57ed;
  decltype(&platformPardisoInit) pardisoInit;
  decltype(&platformPardiso64) pardiso64;
};

// The table in use: the library's own routines unless a test has installed another.
const FactorRoutines &factorRoutines();
// The library's own routines.
const FactorRoutines &factorLibraryRoutines();
// Test hook: routes every later call through table (NULL restores the library's routines).
// Process-wide; tests only.
void vpr_test_set_factor_routines(const FactorRoutines *table);
