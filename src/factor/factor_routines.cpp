/*
 * Keeps one process-wide pointer that selects the solver entry points; while it is null, callers
 * get the constant library table.
 */
#include "factor/factor_routines.h"

namespace {
const FactorRoutines kLibraryRoutines = {
    vpr_ma27id_, vpr_ma27ad_, vpr_ma27bd_, vpr_ma27cd_, vpr_ma57id_, vpr_ma57ad_,
    vpr_ma57bd_, vpr_ma57cd_, vpr_ma57ed_, platformPardisoInit, platformPardiso64};
// Not copied, so an installed table must outlive its use.
const FactorRoutines *gInstalled = nullptr;
}  // namespace

const FactorRoutines &factorLibraryRoutines() { return kLibraryRoutines; }

const FactorRoutines &factorRoutines() { return gInstalled ? *gInstalled : kLibraryRoutines; }

void vpr_test_set_factor_routines(const FactorRoutines *table) { gInstalled = table; }
