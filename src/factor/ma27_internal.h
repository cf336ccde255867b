// Internal routines and constants of the MA27 family (arguments by address, arrays from 1).
#pragma once

#include "factor/hslint.h"

// Default of ICNTL(4): the largest order accepted and the start of the ordering's flag counter.
const hslint kMa27MaxOrder = 2139062143;

// Moves positions FIRST..LAST of A (WHICH = 1) or IW (WHICH = 2) so that they end just before
// position TOP, copying from the high end down; then LAST = TOP - 1, FIRST = the new start, and
// one move is counted in NCMPR or NCMPI. Nothing happens when LAST = TOP - 1 already.
int ma27pd_(double *a, hslint *iw, hslint *first, hslint *last, hslint *top, hslint *which, hslint *ncmpr,
            hslint *ncmpi);
