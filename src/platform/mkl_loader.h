// Loading of the math kernel library. The library is opened at run time with local visibility
// (its single dynamic library, interface layer set to 64-bit integers, threading layer to the
// GNU OpenMP runtime) and every routine that src/platform/ uses is bound from its handle. None
// of its symbols enter the process's global scope, so other BLAS and LAPACK libraries in the
// same process (32-bit integers) and ours never bind to each other's routines.
#pragma once

// Loads the library once per process and binds every routine; 0 when ready, nonzero when the
// library is missing or unusable (platformMklLoadMessage() then says why). Thread-safe; later
// calls return the first result at the cost of one atomic load.
int platformMklLoad();

// The reason of a failed load (one line without a newline), or "" after a successful one.
const char *platformMklLoadMessage();

// Test hook: the library file the first load opens instead of the default. Takes effect only
// before the first load of the process.
void platformMklTestUseLibrary(const char *name);
