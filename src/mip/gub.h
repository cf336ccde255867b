// Generalized upper bounds (GUBs): linear rows whose binary members sum to at most one (or to
// exactly one). Detection from the Jacobian at the start point, the record's queries, iterators
// and dump.
#pragma once

#include <cstdint>
#include <cstdio>

struct VPR_context;

struct GUBrecord {
  int32_t numGubs;
  int32_t *gubType;      // per GUB: 0 equality (sum = 1), 1 inequality (sum <= 1)
  int32_t *gubCon;       // per GUB: its constraint in the application problem
  int32_t *gubNumVars;   // per GUB: number of members
  int32_t *gubOrder;     // GUB indices by decreasing size
  int32_t *gubVarStart;  // numGubs + 1 starts into gubVars
  int32_t *gubVars;      // members, GUB after GUB
};

// Detects the GUBs among the linear rows (jac: Jacobian values at the start point; the rows'
// constant terms are read from the context's cConstants).
GUBrecord *GUBconstruct(VPR_context *ctx, const double *jac);
void GUBdestruct(GUBrecord *g);
void GUBdump(FILE *file, const GUBrecord *g, const char *title);

int GUBgetNumberGubs(const GUBrecord *g);
int GUBisEquality(const GUBrecord *g, int gub);
int GUBgetConNumber(const GUBrecord *g, int gub);
// Iterators: start with pos -1; -1 at the end.
int GUBiterNextGub(const GUBrecord *g, int *pos);
int GUBiterNextGubWithVar(const GUBrecord *g, int var, int *pos);
int GUBiterNextVar(const GUBrecord *g, int gub, int *pos);
