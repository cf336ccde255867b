// The thin layer over the platform: OpenMP settings and the math kernel library's thread
// controls. Only src/platform/ includes the library's own headers.
#pragma once

// OpenMP.
void platformOmpSetDynamic(int on);
void platformOmpSetNumThreads(int n);
int platformOmpDefaultNumThreads();  // threads of a region opened with the runtime's default
int platformOmpThreadNum();
int platformOmpMaxThreads();
int platformOmpNumThreads();  // size of the current team (1 outside parallel regions)

// Math kernel library thread controls.
void platformMklSetDynamic(int on);
void platformMklSetReproducibleAuto();
void platformMklSetBlasThreads(int n);
void platformMklSetPardisoThreads(int n);
void platformMklSetNumThreads(int n);
int platformMklGetMaxThreads();
