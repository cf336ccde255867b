// Loading of the math kernel library. The library is opened at run time, not linked: its
// interface layer with 64-bit integers (the one part that defines the standard BLAS, LAPACK
// and sparse-solver names) with local visibility, its core and GNU OpenMP threading layer
// (which define only the library's own mkl_/MKL_ names) globally. Every routine that
// src/platform/ uses is bound from the interface layer's handle, and the library's allocation
// routines are pointed at ours (mkl_memory.h). No standard BLAS or LAPACK name of ours enters
// the process's global scope, and our calls never go through it, so other BLAS and LAPACK
// libraries in the same process (32-bit integers) and ours never bind to each other's routines.
#pragma once

// Loads the library once per process and binds every routine; 0 when ready, nonzero when the
// library is missing or unusable (platformMklLoadMessage() then says why). Thread-safe; later
// calls return the first result at the cost of one atomic load. Loading costs tens of
// milliseconds (the library's parts are large and start their threads), so it is done by the
// first routine that needs the library, not before.
int platformMklLoad();

// Whether the library has been loaded (successfully) in this process; loads nothing.
bool platformMklLoaded();

// Whether the library is there, loading it only when that cannot be told otherwise: 0 when its
// three parts are found where the dynamic loader looks for them (the directories of
// LD_LIBRARY_PATH, the loader's cache and the system directories; nothing is loaded then) or
// the library is loaded; else the result of platformMklLoad(). A part found may still fail to
// load; the first routine that needs the library then meets the failure.
int platformMklFind();

// The reason of a failed load (one line without a newline), or "" after a successful one.
const char *platformMklLoadMessage();

// Test hook: the interface-layer file the first load opens instead of the default. Takes effect only
// before the first load of the process.
void platformMklTestUseLibrary(const char *name);
