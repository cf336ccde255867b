#include "platform/platform.h"

#include <mkl.h>
#include <omp.h>

void platformOmpSetDynamic(int on) { omp_set_dynamic(on); }

void platformOmpSetNumThreads(int n) { omp_set_num_threads(n); }

int platformOmpDefaultNumThreads() {
  int count = 1;
#pragma omp parallel
  {
#pragma omp master
    count = omp_get_num_threads();
  }
  return count;
}

int platformOmpThreadNum() { return omp_get_thread_num(); }

int platformOmpMaxThreads() { return omp_get_max_threads(); }

int platformOmpNumThreads() { return omp_get_num_threads(); }

void platformMklSetDynamic(int on) { MKL_Set_Dynamic(on); }

void platformMklSetReproducibleAuto() { MKL_CBWR_Set(MKL_CBWR_Get_Auto_Branch()); }

void platformMklSetBlasThreads(int n) { MKL_Domain_Set_Num_Threads(n, MKL_DOMAIN_BLAS); }

void platformMklSetPardisoThreads(int n) { MKL_Domain_Set_Num_Threads(n, MKL_DOMAIN_PARDISO); }

void platformMklSetNumThreads(int n) { MKL_Set_Num_Threads(n); }

int platformMklGetMaxThreads() { return MKL_Get_Max_Threads(); }
