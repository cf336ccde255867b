// Integer type of the sparse symmetric indefinite factorizations.
#pragma once

// Every integer argument and array of the MA27 and MA57 routines is 64-bit, except the 32-bit
// row and column index arrays of the matrix entries. long long, so that the arrays pass to
// ILP64 interfaces without casts.
typedef long long hslint;
