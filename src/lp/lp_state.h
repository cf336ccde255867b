// Per-solve state of the LP layer: the update mode of the next back-end call, the objective of
// the last LP and the LP counters of the iteration and of the solve.
//
// LpLayerData is declared in context/records/lp_record.h: the context record embeds it, and the
// context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>

#include "context/records/lp_record.h"
