// Option lookup by name: the name-to-id map and the map from a double option's name to its field.
#pragma once

struct VPR_context;

// Id of a name of the id list (table names, alternative names, hidden names), or 0 when the name
// is not in it. Retired names are not in it.
int paramIdOfName(const char *name);

// Address of the double field that name denotes in ctx, or NULL when the name is not in the
// double list.
double *vpr_double_param_ptr(VPR_context *ctx, const char *name);
