// The sparse direct solver through the platform wrappers: a symmetric indefinite system with a
// known solution, solved in one call of the full cycle and released.
#include <gtest/gtest.h>

#include "platform/mkl_pardiso.h"

namespace {

// Upper triangle (1-based CSR) of
//   [ 4  1  0 ]
//   [ 1 -3  2 ]
//   [ 0  2  1 ]
// which is indefinite (det = 4*(-3-4) - 1*(1) = -29). With x = (1, -2, 3):
//   b = (4-2, 1+6+6, -4+3) = (2, 13, -1).
TEST(PlatformPardiso, SolvesSymmetricIndefiniteSystem) {
  void *pt[64] = {};
  long long iparm[64] = {};
  const long long mtype = -2, maxfct = 1, mnum = 1, n = 3, nrhs = 1, msglvl = 0;
  platformPardisoInit(pt, &mtype, iparm);
  iparm[34] = 0;  // 1-based indices
  const long long ia[] = {1, 3, 5, 6};
  const long long ja[] = {1, 2, 2, 3, 3};
  const double a[] = {4.0, 1.0, -3.0, 2.0, 1.0};
  long long perm[3] = {};
  double b[] = {2.0, 13.0, -1.0};
  double x[3] = {};
  long long error = -1;
  const long long full = 13;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &full, &n, a, ia, ja, perm, &nrhs, iparm, &msglvl,
                    b, x, &error);
  ASSERT_EQ(error, 0);
  EXPECT_NEAR(x[0], 1.0, 1e-12);
  EXPECT_NEAR(x[1], -2.0, 1e-12);
  EXPECT_NEAR(x[2], 3.0, 1e-12);
  // One negative eigenvalue: the solver reports its inertia in iparm[22].
  EXPECT_EQ(iparm[21], 2);
  EXPECT_EQ(iparm[22], 1);
  const long long release = -1;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &release, &n, nullptr, ia, ja, perm, &nrhs, iparm,
                    &msglvl, nullptr, nullptr, &error);
  EXPECT_EQ(error, 0);
}

// A zero dimension is refused with the solver's input-error status, not a crash.
TEST(PlatformPardiso, RejectsBadInput) {
  void *pt[64] = {};
  long long iparm[64] = {};
  const long long mtype = -2, maxfct = 1, mnum = 1, n = 0, nrhs = 1, msglvl = 0, phase = 11;
  platformPardisoInit(pt, &mtype, iparm);
  const long long ia[] = {1};
  long long error = 0;
  platformPardiso64(pt, &maxfct, &mnum, &mtype, &phase, &n, nullptr, ia, nullptr, nullptr, &nrhs,
                    iparm, &msglvl, nullptr, nullptr, &error);
  EXPECT_NE(error, 0);
}

}  // namespace
