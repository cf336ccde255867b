// Option values of a context and the read-only option table generated from the catalogue.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>

struct VPR_context;

// Macros of the catalogue that a pass does not use expand to nothing.
#define VPR_OPT_IGNORE(...)

// One field per option with storage: integers first, then doubles, then owned strings.
struct OptionValues {
#define VPR_OPT_INT(id, field, name, def, nv, vals, doc) int32_t field;
#define VPR_OPT_HIDDEN_INT(id, field, name, def) int32_t field;
#define VPR_OPT_DBL VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_DBL VPR_OPT_IGNORE
#define VPR_OPT_STR VPR_OPT_IGNORE
#define VPR_OPT_NAMEONLY VPR_OPT_IGNORE
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
  int32_t msStopOverride;  // the hidden option 999: set by id only, not touched by the reset

#define VPR_OPT_INT VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_INT VPR_OPT_IGNORE
#define VPR_OPT_DBL(id, field, name, def, nv, vals, doc) double field;
#define VPR_OPT_HIDDEN_DBL(id, field, name, def) double field;
#define VPR_OPT_STR VPR_OPT_IGNORE
#define VPR_OPT_NAMEONLY VPR_OPT_IGNORE
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY

#define VPR_OPT_INT VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_INT VPR_OPT_IGNORE
#define VPR_OPT_DBL VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_DBL VPR_OPT_IGNORE
#define VPR_OPT_STR(id, field, name, def, nv, vals, doc) char *field;
#define VPR_OPT_NAMEONLY VPR_OPT_IGNORE
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
};

// Option types of the table.
enum OptionType { OPT_TYPE_INT = 0, OPT_TYPE_DOUBLE = 1, OPT_TYPE_STRING = 2 };

// Table sizes.
constexpr int VPR_NUM_PARAMS = 149;        // rows of the table
constexpr int VPR_MAX_PARAM_VALUES = 151;  // value slots per row
constexpr int VPR_PARAM_ID_MAP_SIZE = 2006;  // ids 1000 .. 3005

// The option table, indexed by 0-based row (rows in catalogue order).
extern const char *const sPARAM_NAMES[VPR_NUM_PARAMS + 1];  // NULL after the last row
extern const char *const sPARAM_DESCRIPTION[VPR_NUM_PARAMS];
extern const int32_t nPARAM_TYPES[VPR_NUM_PARAMS];
extern const int32_t nNUM_PARAM_VALUES[VPR_NUM_PARAMS];
extern const char *const sPARAM_VALUE_STRING[VPR_NUM_PARAMS][VPR_MAX_PARAM_VALUES];
extern const int32_t *const nPARAM_ID_MAP;  // VPR_PARAM_ID_MAP_SIZE entries
// Id of each row (not a table of the public interface; used by the name lookup and tests).
extern const int32_t nPARAM_ROW_IDS[VPR_NUM_PARAMS];

// Row of an id through the id map, or -1 (ids outside 1000..3005 have no row).
int paramRowOfId(int id);

// Writes every option's default into the context's fields (the caller holds the mutex).
// String options become unset, their text released; the hidden option 999 keeps its value.
void writeOptionDefaults(VPR_context *ctx);

// Releases every string option of the context.
void freeStringOptions(VPR_context *ctx);

// Option ids by field name (OPTID_<field>), for the explicit option lists of the other files.
enum OptionIdByField : int {
#define VPR_OPT_ID(id, field, name, ...) OPTID_##field = id,
#define VPR_OPT_INT VPR_OPT_ID
#define VPR_OPT_DBL VPR_OPT_ID
#define VPR_OPT_STR VPR_OPT_ID
#define VPR_OPT_NAMEONLY VPR_OPT_ID
#define VPR_OPT_HIDDEN_INT VPR_OPT_ID
#define VPR_OPT_HIDDEN_DBL VPR_OPT_ID
#include "options/option_catalogue.def"
#undef VPR_OPT_ID
#undef VPR_OPT_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_HIDDEN_DBL
};

// Every option at its catalogue default: strings unset, feastolabs 1e-3, the hidden option 999 0.
const OptionValues &optionDefaults();
// Default of feastolabs for ctx: 1e-6 in a mixed-integer node sub-context, 1e-3 otherwise.
double feastolabsDefault(const VPR_context *ctx);

// Release text, "Vorpex 11.0.1".
constexpr const char *VPR_RELEASE = "11.0.1";
