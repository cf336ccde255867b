// Options by name: the id lookup, the getters and setters by name, and the routing by name.
#include <cmath>
#include <cstring>

#include "options_test_support.h"

namespace {

// Runs the by-name option calls on real contexts and checks the return code, the stored field and
// the printed text together. A test builds its own CapturedContext, so settings do not pass from
// one test to another, and c.take() hands over the output so far and empties it, which lets later
// checks compare whole messages. The id lookup, the integer getter and the double getter know
// different sets of names, and the tests pin down where they differ. The setters then show how a
// value reaches a field directly, as text or as a truncated double.
TEST(OptionIdByName, KnownAlternativeHiddenAndRetiredNames) {
  CapturedContext c;
  struct Case {
    const char *name;
    int rc;
    int id;
  };
  // Two names may lead to one id, as multistart and ms_enable both give 1033, and case is ignored,
  // as MAXIT gives 1014.
  const Case cases[] = {
      {"MAXIT", 0, 1014},          {"feastolabs", 0, 1023},      {"multistart", 0, 1033},
      {"ms_enable", 0, 1033},      {"blasoption", 0, 1042},      {"alg", 0, 1003},
      {"mip_heuristic_maxtimecpu", 0, 2024}, {"mip_knapsack_maxcuts", 0, 4003},
      {"presolve_debug", 0, 1053}, {"linsolver_inexacttol", 0, 1084}, {"maxtimecpu", 0, 1024},
      // Names the id lookup does not know.
      {"feastol_abs", -521, -7},   {"maxtime_cpu", -521, -7},    {"simplex_maxit", -521, -7},
      {"no_such_option", -521, -7},
  };
  for (const Case &k : cases) {
    // The id starts at -7, so the rows that expect -7 show that a failed lookup leaves the
    // caller's variable alone.
    int id = -7;
    EXPECT_EQ(VPR_get_param_id(c.get(), k.name, &id), k.rc) << k.name;
    EXPECT_EQ(id, k.id) << k.name;
  }
  EXPECT_EQ(c.take(), "");

  int id = -7;
  // A deprecated name is not treated like an unknown one: it has another return code and prints
  // its replacement, but the id stays untouched as well.
  EXPECT_EQ(VPR_get_param_id(c.get(), "initpt", &id), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(id, -7);
  EXPECT_EQ(c.take(), "WARNING:  Option 'initpt' deprecated, please use 'bar_initpt'.\n");
}

TEST(OptionIdByName, NullArgumentsAndBadContext) {
  CapturedContext c;
  int id = 0;
  EXPECT_EQ(VPR_get_param_id(c.get(), nullptr, &id), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(VPR_get_param_id(c.get(), "maxit", nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_param_id(nullptr, "maxit", &id), VPR_RC_CONTEXT_INVALID);
}

TEST(OptionMetadata, NullBuffersAreRefused) {
  CapturedContext c;
  EXPECT_EQ(VPR_get_param_name(c.get(), 1001, nullptr, 20), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_param_doc(c.get(), 1001, nullptr, 1000), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_param_value_doc(c.get(), 1003, 5, nullptr, 20), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_param_type(c.get(), 1001, nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(VPR_get_num_param_values(c.get(), 1001, nullptr), VPR_RC_NULL_ARGUMENT);
  char buf[20];
  // The same id and value number succeed with a real buffer, so the refusal above comes from the
  // null pointer alone.
  EXPECT_EQ(VPR_get_param_value_doc(c.get(), 1003, 5, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "multi");
}

TEST(GetByName, IntegerListKnowsAlternativesButNotLpsolver) {
  CapturedContext c;
  // Values go in by id and come out by name, which proves that both routes reach the same storage.
  ASSERT_EQ(VPR_set_int_param(c.get(), 1006, 2), 0);  // bar_feasible
  ASSERT_EQ(VPR_set_int_param(c.get(), 4001, 77), 0);  // simplex_maxit (hidden)
  int v = -1;
  EXPECT_EQ(VPR_get_int_param_by_name(c.get(), "Feasible", &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(VPR_get_int_param_by_name(c.get(), "simplex_maxit", &v), 0);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(VPR_get_int_param_by_name(c.get(), "mip_knapsack_maxcuts", &v), 0);
  // The variable held 77 from the read before, so -1 is the option's fetched default and not a
  // leftover.
  EXPECT_EQ(v, -1);

  // Unlike the id lookup, the getter overwrites the output on failure: -1 becomes 0. A double
  // option such as feastol counts as unknown here.
  for (const char *unknown : {"lpsolver", "linsolver_inexact", "feastol", "nothing"}) {
    v = -1;
    EXPECT_EQ(VPR_get_int_param_by_name(c.get(), unknown, &v), VPR_RC_OPTION_INVALID) << unknown;
    EXPECT_EQ(v, 0) << unknown;
  }
  EXPECT_EQ(c.take(), "");

  EXPECT_EQ(VPR_get_int_param_by_name(c.get(), "nout", &v), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(c.take(), "WARNING:  Option 'nout' deprecated, please use 'outmode'.\n");

  v = -1;
  // The output is cleared even when there is no context, so a caller that ignores the return code
  // reads 0.
  EXPECT_EQ(VPR_get_int_param_by_name(nullptr, "maxit", &v), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(VPR_get_int_param_by_name(c.get(), nullptr, &v), VPR_RC_OPTION_INVALID);
  EXPECT_EQ(VPR_get_int_param_by_name(c.get(), "maxit", nullptr), VPR_RC_NULL_ARGUMENT);
}

TEST(GetByName, DoubleListUsesItsOwnAlternativeNames) {
  CapturedContext c;
  ASSERT_EQ(VPR_set_double_param(c.get(), 1024, 55.0), 0);  // maxtimecpu
  double v = -1;
  EXPECT_EQ(VPR_get_double_param_by_name(c.get(), "maxtime_cpu", &v), 0);
  EXPECT_EQ(v, 55.0);
  EXPECT_EQ(VPR_get_double_param_by_name(c.get(), "MU", &v), 0);
  // This test never sets the option, so 0.1 is its default in a new context.
  EXPECT_EQ(v, 0.1);
  v = -1;
  // The table name that the id lookup accepts is unknown here, and the code differs from the
  // integer getter's VPR_RC_OPTION_INVALID. The output is still set to 0.
  EXPECT_EQ(VPR_get_double_param_by_name(c.get(), "maxtimecpu", &v), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(VPR_get_double_param_by_name(c.get(), "linsolver_inexacttol", &v),
            VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_get_double_param_by_name(c.get(), nullptr, &v), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_get_double_param_by_name(c.get(), "feastol", nullptr), VPR_RC_NULL_ARGUMENT);
  EXPECT_EQ(c.take(), "");
}

TEST(SetDoubleByName, StoresThroughAlternativeNamesAndRefusesWhileSolving) {
  CapturedContext c;
  EXPECT_EQ(VPR_set_double_param_by_name(c.get(), "pivot", 0.25), 0);
  EXPECT_EQ(c->opt.linsolver_pivottol, 0.25);
  EXPECT_EQ(VPR_set_double_param_by_name(c.get(), "opttol_abs", 1e-9), 0);
  EXPECT_EQ(c->opt.opttolabs, 1e-9);
  EXPECT_EQ(VPR_set_double_param_by_name(c.get(), "maxtimecpu", 1.0), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(VPR_set_double_param_by_name(c.get(), nullptr, 1.0), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(c.take(), "");

  // A multistart sub-context that is solving: the by-name setter refuses, the by-id one stores.
  CapturedContext sub(2);
  // Setting the flag directly puts the context in the solving state without running a solve.
  sub->isSolving = 1;
  EXPECT_EQ(VPR_set_double_param_by_name(sub.get(), "feastol", 1e-3), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(sub.take(), "WARNING: Cannot call VPR_set_double_param_by_name while solving.\n");
  // Id 1022 is the same feastol that was just refused by name, so only the route makes the
  // difference.
  EXPECT_EQ(VPR_set_double_param(sub.get(), 1022, 1e-3), 0);
  EXPECT_EQ(sub->opt.feastol, 1e-3);
  sub->isSolving = 0;

  // A fatal error gives the same code as solving but prints nothing, as the empty capture below
  // shows.
  c->fatalError = 1;
  EXPECT_EQ(VPR_set_double_param_by_name(c.get(), "feastol", 1.0), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(c.take(), "");
}

TEST(SetCharByName, InterpretsTheTextAsAnOptionsFileLine) {
  CapturedContext c;
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "algorithm", "ACTIVE"), 0);
  EXPECT_EQ(c->opt.algorithm, 3);
  // Integer text may be hexadecimal: 0x20 is 2 * 16 = 32.
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "maxit", "0x20"), 0);
  EXPECT_EQ(c->opt.maxit, 32);
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "feastol", "2.5e-7"), 0);
  EXPECT_EQ(c->opt.feastol, 2.5e-7);
  // The blank must survive, so a string value is taken as the whole text and not as its first
  // word.
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "outname", "my log.txt"), 0);
  EXPECT_STREQ(c->opt.outname, "my log.txt");
  EXPECT_EQ(c.take(), "");

  // Here the range is checked, and 7 exceeds the maximum of 5, so the 3 stored by "ACTIVE" stays.
  // The by-id setter makes no such check for algorithm.
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "algorithm", "7"), 1);
  EXPECT_EQ(c.take(), "VPR_set_param finds value 7 for 'algorithm' out of range (maximum is 5)\n");
  EXPECT_EQ(c->opt.algorithm, 3);
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "algorithm", "fastest"), 1);
  EXPECT_EQ(c.take(), "VPR_set_param detects syntax error for 'algorithm'\n");
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "maxit", "many"), 1);
  EXPECT_EQ(c.take(),
            "VPR_set_param detects bad option value 'many' for option 'maxit'.\n"
            "The value for this option setting should be a simple number.\n");
  // The message for a double has room for a line number, which is -1 here because no options file
  // is being read.
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "feastol", "small"), 1);
  EXPECT_EQ(c.take(), "Required numerical parameter not understood for feastol, line -1\n");
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "nonsense", "1"), 1);
  EXPECT_EQ(c.take(), "VPR_set_param found unknown token 'nonsense'\n");
  EXPECT_EQ(c->opt.feastol, 2.5e-7);

  // A null name or text returns 1, the same as a value that cannot be interpreted; only a null
  // context has a code of its own.
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), nullptr, "1"), 1);
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "maxit", nullptr), 1);
  EXPECT_EQ(VPR_set_char_param_by_name(nullptr, "maxit", "1"), VPR_RC_CONTEXT_INVALID);
}

TEST(SetCharByName, OutdirKeepsItsBlankAndTunerFileIsLoaded) {
  CapturedContext c;
  // mkdtemp writes the final name over the six X characters, so this must be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/vpr out XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "outdir", dir), 0);
  // The stored directory gains a trailing slash that the caller did not pass.
  EXPECT_EQ(std::string(c->opt.outdir), std::string(dir) + "/");
  rmdir(dir);

  // Setting this option opens the file at once, so a missing file is reported by this call, with
  // its own code instead of 1.
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "TUNER_OPTIONSFILE", "/nonexistent/tuner.opt"),
            VPR_RC_FILE_OPEN_FAILURE);
  EXPECT_EQ(c.take(), "WARNING: Vorpex could not open file '/nonexistent/tuner.opt' for input.\n");

  c->isSolving = 1;
  EXPECT_EQ(VPR_set_char_param_by_name(c.get(), "maxit", "3"), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(c.take(), "WARNING: Cannot call VPR_set_char_param_by_name while solving.\n");
  EXPECT_EQ(VPR_set_int_param_by_name(c.get(), "maxit", 3), VPR_RC_CALL_NOT_ALLOWED);
  EXPECT_EQ(c.take(), "WARNING: Cannot call VPR_set_int_param_by_name while solving.\n");
  c->isSolving = 0;
  // The default 0 shows that neither refused call stored its 3.
  EXPECT_EQ(c->opt.maxit, 0);
}

TEST(SetIntByName, SetsIntegerDoubleAndStringOptions) {
  CapturedContext c;
  EXPECT_EQ(VPR_set_int_param_by_name(c.get(), "feastol", 1), 0);
  EXPECT_EQ(c->opt.feastol, 1.0);
  // An integer given to a string option is stored as its decimal text.
  EXPECT_EQ(VPR_set_int_param_by_name(c.get(), "outname", 12), 0);
  EXPECT_STREQ(c->opt.outname, "12");
  EXPECT_EQ(VPR_set_int_param_by_name(c.get(), "maxit", -5), 0);
  EXPECT_EQ(c->opt.maxit, -5);
  // The value 3 is refused with 1 and soc keeps its default of 1, whereas maxit above accepts even
  // a negative number.
  EXPECT_EQ(VPR_set_int_param_by_name(c.get(), "soc", 3), 1);
  EXPECT_EQ(c->opt.soc, 1);
  EXPECT_EQ(VPR_set_int_param_by_name(c.get(), nullptr, 3), 1);
}

TEST(SetParamByName, RoutesByNameAndTruncatesIntegers) {
  CapturedContext c;
  struct Case {
    const char *name;
    double value;
    int rc;
  };
  const Case cases[] = {
      {"mip_outlevel", 2.9, 0}, {"mip_knapsack_maxcuts", 5, 0}, {"linsolver", 5, 0},
      {"maxit", -7.9, 0},       {"maxcgit", 4, 0},             {"maxcrossit", 6, 0},
      {"pivot", 0.125, 0},      {"feastol", 3e-7, 0},          {"outdir", 1, -521},
      {"maxtimecpu", 1, -521},  {"lpsolver", 2, -521},
  };
  for (const Case &k : cases)
    EXPECT_EQ(VPR_set_param_by_name(c.get(), k.name, k.value), k.rc) << k.name;
  EXPECT_EQ(c.take(), "");  // maxcgit goes as cg_maxit: no deprecation warning
  EXPECT_EQ(c->opt.mip_outlevel, 2);
  EXPECT_EQ(c->opt.mip_knapsack_maxcuts, 5);
  EXPECT_EQ(c->opt.linsolver, 5);
  // Truncation goes toward zero: -7.9 becomes -7, where rounding down would give -8.
  EXPECT_EQ(c->opt.maxit, -7);
  EXPECT_EQ(c->opt.cg_maxit, 4);
  EXPECT_EQ(c->opt.bar_maxcrossit, 6);
  EXPECT_EQ(c->opt.linsolver_pivottol, 0.125);
  EXPECT_EQ(c->opt.feastol, 3e-7);
  // The route serves numeric options only, so the refused outdir keeps its null default.
  EXPECT_EQ(c->opt.outdir, nullptr);

  EXPECT_EQ(VPR_set_param_by_name(c.get(), "iprint", 1), VPR_RC_CONTEXT_INVALID);
  EXPECT_EQ(c.take(), "WARNING:  Option 'iprint' deprecated, please use 'outlev'.\n");
  // A failure of the interpreter comes back as the route's result.
  EXPECT_EQ(VPR_set_param_by_name(c.get(), "algorithm", 9), 1);
  // A null name has its own code here, while the integer and text setters by name return 1 for it.
  EXPECT_EQ(VPR_set_param_by_name(c.get(), nullptr, 1), VPR_RC_NULL_ARGUMENT);
}

TEST(SetParamByName, RefusesIntegerValuesThatAreNotIntegers) {
  CapturedContext c;
  // The two finite neighbours lie just one outside the int range. Converting such values, NaN or
  // an infinity to int is undefined in C++, so they must be refused before the cast.
  const double bad[] = {std::nan(""), INFINITY, -INFINITY, 2147483648.0, -2147483649.0, 1e300};
  for (double v : bad) {
    EXPECT_EQ(VPR_set_param_by_name(c.get(), "maxit", v), VPR_RC_OPTION_INVALID) << v;
    EXPECT_EQ(c->opt.maxit, 0) << v;
  }
  // The capture holds the output of all six refusals, so the test searches for the start of the
  // message instead of comparing the whole text.
  EXPECT_NE(c.take().find("ERROR: VPR_set_param_by_name cannot set integer option 'maxit'"),
            std::string::npos);
  // The ends of the int range still go through.
  EXPECT_EQ(VPR_set_param_by_name(c.get(), "maxit", 2147483647.5), 0);
  EXPECT_EQ(c->opt.maxit, 2147483647);
  EXPECT_EQ(VPR_set_param_by_name(c.get(), "maxit", -2147483648.9), 0);
  // The smallest int is written as a subtraction because the literal 2147483648 does not fit in an
  // int.
  EXPECT_EQ(c->opt.maxit, -2147483647 - 1);
  // A double option stores NaN and infinities unchanged, as the by-id setter does.
  EXPECT_EQ(VPR_set_param_by_name(c.get(), "feastol", INFINITY), 0);
  EXPECT_EQ(c->opt.feastol, INFINITY);
}

}  // namespace
