// The keywords and value names of the options file, and the name lists of the by-name access.
//
// Every comparison of names ignores letter case. These lists are explicit and independent of the
// option table: the options file and the by-name functions know alternative names the table
// does not, and do not know some names the table holds.
#pragma once

#include <cstdint>

#include "options/options_table.h"

struct VPR_context;

// The names of an option's values by slot (slot = value); a NULL slot has no name.
struct ValueNames {
  const char *const *names;
  int count;
};

extern const ValueNames hessopt_names, gradopt_names, outmode_names, outlev_names,
    linesearch_names, bar_initpt_names, soc_names, tuner_names, materminate_names, noyes_names,
    relaxcons_names, bar_feasible_names, algorithm_names, honorbnds_names, barrule_names,
    scale_names, newpoint_names, linsolver_names, linsolver_ooc_names, lpsolver_names,
    blasOption_names, debug_names, msterminate_names, presolve_names, presolvedebug_names,
    derivcheck_names, derivcheckterminate_names, derivchecktype_names, penrule_names,
    pencons_names, switchrule_names, switchobj_names, parametric_names, lpalg_names,
    lppresolve_names, lppenalty_names, conic_names, convex_names, precond_names,
    mipmethod_names, mippseudoinit_names, mipheuristic_names, mipheurterminate_names,
    mipbranch_names, miprounding_names, mipselect_names, mipselectdir_names,
    mipoutlevel_names, mipdebug_names, mipknapsack_names, mipterminate_names, mipintvar_names,
    hessian_no_f_names;

// Name of value v in the array, or NULL when the slot is empty or out of range.
const char *valueName(const ValueNames &names, int v);

// An integer keyword of the options file: the option it sets, the value names it accepts and
// the largest number it accepts (0: any number).
struct IntKeyword {
  const char *keyword;
  int32_t OptionValues::*field;
  const ValueNames *names;
  int maximum;
};
extern const IntKeyword kIntKeywords[];
extern const int kNumIntKeywords;

// String keywords (the value is every token after the keyword, joined by single blanks).
struct StrKeyword {
  const char *keyword;
  char *OptionValues::*field;
  int id;
};
extern const StrKeyword kStrKeywords[];
extern const int kNumStrKeywords;

// The double list: every name that reaches a double field by name (alternative names included).
struct DblName {
  const char *name;
  double OptionValues::*field;
};
extern const DblName kDblNames[];
extern const int kNumDblNames;

// The integer list of VPR_get_int_param_by_name: every integer option of the table, the hidden
// presolve_dbg and simplex_maxit, and five alternative names.
struct IntName {
  const char *name;
  int32_t OptionValues::*field;
};
extern const IntName kIntNames[];
extern const int kNumIntNames;

// Case-insensitive equality of two names (NULL equals nothing).
bool sameName(const char *a, const char *b);

const IntKeyword *findIntKeyword(const char *keyword);
const StrKeyword *findStrKeyword(const char *keyword);
const DblName *findDblName(const char *name);
const IntName *findIntName(const char *name);

// When name is a retired option name, prints its deprecation warning and returns true.
bool warnIfRetired(VPR_context *ctx, const char *name);
