// 1-based view of a caller's array, so that the factorization code reads like its description
// (entry 1 is the first element in memory).
#pragma once

#include "factor/hslint.h"

template <typename T>
struct Array1 {
  T *base = nullptr;
  Array1() = default;
  explicit Array1(T *p) : base(p) {}
  T &operator[](hslint i) const { return base[i - 1]; }
  // View whose entry 1 is this view's entry `first`.
  Array1 from(hslint first) const { return Array1(base + (first - 1)); }
};

typedef Array1<hslint> Arr1;
typedef Array1<int> IArr1;
typedef Array1<double> DArr1;
