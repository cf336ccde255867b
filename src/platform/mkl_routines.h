// The routines of the math kernel library bound by the loader, private to src/platform/. The
// pointer types come from the library's own declarations, so a binding cannot drift from them.
#pragma once

#include <mkl.h>

struct MklRoutines {
  // CBLAS level 1.
  decltype(&cblas_dasum) dasum;
  decltype(&cblas_daxpy) daxpy;
  decltype(&cblas_dcopy) dcopy;
  decltype(&cblas_ddot) ddot;
  decltype(&cblas_dnrm2) dnrm2;
  decltype(&cblas_dscal) dscal;
  decltype(&cblas_dswap) dswap;
  // CBLAS levels 2 and 3.
  decltype(&cblas_dgemv) dgemv;
  decltype(&cblas_dtpsv) dtpsv;
  decltype(&cblas_dtrmv) dtrmv;
  decltype(&cblas_dger) dger;
  decltype(&cblas_dspmv) dspmv;
  decltype(&cblas_dsbmv) dsbmv;
  decltype(&cblas_dgemm) dgemm;
  decltype(&cblas_dtrmm) dtrmm;
  decltype(&cblas_dtrsm) dtrsm;
  decltype(&cblas_dsyrk) dsyrk;
  // Classic sparse BLAS (marked deprecated by the library; it is the interface with a fixed
  // entry order for the two-pass product).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  decltype(&mkl_dcsrcoo) dcsrcoo;
  decltype(&mkl_dcsrmultcsr) dcsrmultcsr;
  decltype(&mkl_dcoomv) dcoomv;
  decltype(&mkl_dcsrmv) dcsrmv;
#pragma GCC diagnostic pop
  // Sparse direct solver.
  decltype(&::pardisoinit) pardisoInit;
  decltype(&pardiso_64) pardiso64;
  // Thread controls and reproducibility.
  decltype(&MKL_Set_Dynamic) setDynamic;
  decltype(&MKL_CBWR_Set) cbwrSet;
  decltype(&MKL_CBWR_Get) cbwrGet;
  decltype(&MKL_CBWR_Get_Auto_Branch) cbwrGetAutoBranch;
  decltype(&MKL_Domain_Set_Num_Threads) domainSetNumThreads;
  decltype(&MKL_Set_Num_Threads) setNumThreads;
  decltype(&MKL_Get_Max_Threads) getMaxThreads;
  decltype(&MKL_Set_Num_Threads_Local) setNumThreadsLocal;
  decltype(&MKL_Domain_Get_Max_Threads) domainGetMaxThreads;
};

// Filled by platformMklLoad(); valid only after it returned 0.
extern MklRoutines mklRoutines;

// Installs the bound level-1 routines into the one-jump pointers of mkl_blas.h (mkl_blas.cpp).
void platformInstallLevel1(const MklRoutines &r);

// Applies the thread and reproducibility settings made before the library was loaded, and from
// then on lets the settings reach the library directly (platform.cpp). Called once by the loader
// after binding, before any routine of the library runs.
void platformMklApplySettings();
