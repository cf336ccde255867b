// GUB record queries and iterators.
#include "mip/gub.h"

int GUBgetNumberGubs(const GUBrecord *g) { return g ? g->numGubs : 0; }
int GUBisEquality(const GUBrecord *g, int gub) { return g->gubType[gub] == 0 ? 1 : 0; }
int GUBgetConNumber(const GUBrecord *g, int gub) { return g->gubCon[gub]; }

int GUBiterNextGub(const GUBrecord *g, int *pos) {
  (*pos)++;
  if (*pos >= g->numGubs) {
    *pos = g->numGubs;
    return -1;
  }
  return g->gubOrder[*pos];
}

int GUBiterNextGubWithVar(const GUBrecord *g, int var, int *pos) {
  if (!g) return -1;
  for ((*pos)++; *pos < g->numGubs; (*pos)++) {
    const int gub = g->gubOrder[*pos];
    for (int k = g->gubVarStart[gub]; k < g->gubVarStart[gub + 1]; k++) {
      if (g->gubVars[k] == var) return gub;
    }
  }
  *pos = g->numGubs;
  return -1;
}

int GUBiterNextVar(const GUBrecord *g, int gub, int *pos) {
  *pos = *pos == -1 ? g->gubVarStart[gub] : *pos + 1;
  return *pos < g->gubVarStart[gub + 1] ? g->gubVars[*pos] : -1;
}
