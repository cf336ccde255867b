// Generalized upper bounds (GUBs): linear rows whose binary members sum to at most one (or to
// exactly one). The record and its iterators; detection comes with the branching code.
#pragma once

#include <cstdint>

struct GUBrecord {
  int32_t numGubs;
  int32_t *gubType;      // per GUB: 0 equality (sum = 1), 1 inequality (sum <= 1)
  int32_t *gubCon;       // per GUB: its constraint in the application problem
  int32_t *gubNumVars;   // per GUB: number of members
  int32_t *gubOrder;     // GUB indices by decreasing size
  int32_t *gubVarStart;  // numGubs + 1 starts into gubVars
  int32_t *gubVars;      // members, GUB after GUB
};

int GUBgetNumberGubs(const GUBrecord *g);
int GUBisEquality(const GUBrecord *g, int gub);
int GUBgetConNumber(const GUBrecord *g, int gub);
// Iterators: start with pos -1; -1 at the end.
int GUBiterNextGub(const GUBrecord *g, int *pos);
int GUBiterNextGubWithVar(const GUBrecord *g, int var, int *pos);
int GUBiterNextVar(const GUBrecord *g, int gub, int *pos);
