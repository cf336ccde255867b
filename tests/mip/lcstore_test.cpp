// Linear-constraint store: appending rows, evaluation, copying into a problem's arrays, dump.
#include <cfloat>

#include "mip/lcstore.h"
#include "mip/mip_fixture.h"

namespace {

// Chunks are joined until fgets finds the end of the file, so a line longer than buf arrives in
// pieces but comes back whole.
std::string readAll(FILE *f) {
  // Without the rewind the read would start where the dump stopped, and C also requires a
  // repositioning call between writing and reading one stream.
  rewind(f);
  std::string text;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) text += buf;
  return text;
}

struct StoreFixture : ::testing::Test {
  MipContext mc;
  MIPLCrecord *store = nullptr;
  // The context must outlive the store: gtest runs TearDown before it destroys the fixture's
  // members, so mc is still there for the destruct.
  void SetUp() override { store = MIPLCconstruct(3, mc.ctx); }
  void TearDown() override { MIPLCdestruct(store); }
  // Rows: 1 <= 2 x0 - x2 <= 4 and x1 + 3 x2 >= -2, then (second call) x0 <= 5 (no lower bound).
  void fill() {
    // A bound of 1e30 in size counts as absent: the dump leaves that side of the row out.
    const double lo[2] = {1.0, -2.0}, up[2] = {4.0, 1e30};
    const int rows[4] = {0, 0, 1, 1}, vars[4] = {0, 2, 1, 2};
    const double vals[4] = {2.0, -1.0, 1.0, 3.0};
    MIPLCaddConstraints(2, lo, up, 4, rows, vars, vals, store);
    const double lo2[1] = {-1e30}, up2[1] = {5.0};
    // Row indices count from the start of each call, so 0 here becomes row 2 of the store.
    const int rows2[1] = {0}, vars2[1] = {0};
    const double vals2[1] = {1.0};
    MIPLCaddConstraints(1, lo2, up2, 1, rows2, vars2, vals2, store);
  }
};

TEST_F(StoreFixture, RowsAreAppendedAndEvaluated) {
  double c[3] = {7, 7, 7};
  MIPLCevalC(store, nullptr, c);  // no rows: nothing written
  EXPECT_EQ(c[0], 7);
  MIPLCaddConstraints(0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, store);
  EXPECT_EQ(MIPLCgetM(store), 0);
  EXPECT_EQ(MIPLCgetNNZ(store), 0);
  fill();
  EXPECT_EQ(MIPLCgetM(store), 3);
  EXPECT_EQ(MIPLCgetNNZ(store), 5);
  // By hand: 2 * 1.5 - 0.5 = 2.5, -4 + 3 * 0.5 = -2.5 and 1.5. The second lies below its row's
  // lower bound of -2, which evaluation does not check. These values are exact in binary, so
  // EXPECT_EQ is enough.
  const double x[3] = {1.5, -4.0, 0.5};
  MIPLCevalC(store, x, c);
  EXPECT_EQ(c[0], 2.5);
  EXPECT_EQ(c[1], -2.5);
  EXPECT_EQ(c[2], 1.5);
}

TEST_F(StoreFixture, AppendIntoProblemArrays) {
  fill();
  // The arrays are larger than needed, so the untouched -1 and 0 entries show writes outside the
  // target range.
  std::vector<int> types(6, -1), cons(8, -1), vars(8, -1);
  std::vector<double> lo(6, 0), up(6, 0), vals(8, 0);
  // Rows 0 to 2 land at 2 to 4 and the five nonzeros at 1 to 5. Constraint indices shift by the
  // row offset 2, variable indices do not.
  MIPLCappendConstraints(store, 2, 1, types.data(), lo.data(), up.data(), cons.data(), vars.data());
  // The nonzero offset must equal the one above, or values would no longer match their index
  // pairs.
  MIPLCappendJacValues(store, 1, vals.data());
  EXPECT_EQ(types, (std::vector<int>{-1, -1, 1, 1, 1, -1}));
  EXPECT_EQ(lo, (std::vector<double>{0, 0, 1, -2, -1e30, 0}));
  EXPECT_EQ(up, (std::vector<double>{0, 0, 4, 1e30, 5, 0}));
  EXPECT_EQ(cons, (std::vector<int>{-1, 2, 2, 3, 3, 4, -1, -1}));
  EXPECT_EQ(vars, (std::vector<int>{-1, 0, 2, 1, 2, 0, -1, -1}));
  EXPECT_EQ(vals, (std::vector<double>{0, 2, -1, 1, 3, 1, 0, 0}));
}

TEST_F(StoreFixture, Dump) {
  fill();
  const double lo[1] = {-DBL_MAX}, up[1] = {DBL_MAX};  // neither bound: upper-bound form
  MIPLCaddConstraints(1, lo, up, 0, nullptr, nullptr, nullptr, store);
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  MIPLCdump(f, store, "cuts at the root");
  const std::string text = readAll(f);
  fclose(f);
  EXPECT_EQ(text,
            "--- BEGIN DUMP of MINLP linear constraints -----------\n"
            "cuts at the root\n"
            "  Number of variables   = 3\n"
            "  Number of constraints = 4\n"
            "    1.0000000000000000e+00 <= c[0] <=   4.0000000000000000e+00\n"
            "   -2.0000000000000000e+00 <= c[1]\n"
            "                              c[2] <=   5.0000000000000000e+00\n"
            "                              c[3] <=  1.7976931348623157e+308\n"
            "  Number of nonzeroes = 5\n"
            "  jac[   0,   0] =   2.0000000000000000e+00\n"
            "  jac[   0,   2] =  -1.0000000000000000e+00\n"
            "  jac[   1,   1] =   1.0000000000000000e+00\n"
            "  jac[   1,   2] =   3.0000000000000000e+00\n"
            "  jac[   2,   0] =   1.0000000000000000e+00\n"
            "---   END DUMP of MINLP linear constraints -----------\n");
}

TEST(LinearStore, AllocationFailuresLeaveThroughTheArmedContext) {
  MipContext mc;
  int failures = 0;
  for (int k = 1; k <= 20; k++) {
    // Declared outside the guarded lambda so the partly built store can still be destroyed after a
    // failure; it stays null when the construction itself fails.
    MIPLCrecord *store = nullptr;
    vpr_test_fail_allocation(mc.ctx, k);
    const int rc = vpr_guard(mc.ctx, [&] {
      store = MIPLCconstruct(2, mc.ctx);
      const double lo[1] = {0}, up[1] = {1}, vals[2] = {1, 1};
      const int rows[2] = {0, 0}, vars[2] = {0, 1};
      MIPLCaddConstraints(1, lo, up, 2, rows, vars, vals, store);
      // The second identical append makes the arrays grow again, which adds five more allocations
      // that can fail.
      MIPLCaddConstraints(1, lo, up, 2, rows, vars, vals, store);
      return 0;
    });
    // Disarm the failure before anything else uses the context.
    vpr_test_fail_allocation(mc.ctx, 0);
    MIPLCdestruct(store);
    // The first run that meets no failure ends the loop, here k = 12; the limit of 20 only bounds
    // it.
    if (rc == 0) break;
    EXPECT_EQ(rc, VPR_RC_MEMORY_EXHAUSTED);
    failures++;
  }
  EXPECT_EQ(failures, 11);  // the record and five arrays, grown twice
}

}  // namespace
