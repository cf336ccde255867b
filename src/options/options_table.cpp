// The option table generated from the catalogue, defaults and reset, and access by id.
#include "options/options_table.h"

#include <array>
#include <cstring>

#include "context/runtime.h"
#include "options/tuner_file.h"

// Lets a comma-separated list travel as one macro argument; the commas appear only when the list
// is expanded inside the row.
#define VPR_VALUES(...) __VA_ARGS__

// ---------------------------------------------------------------------------------------------
// The table
// ---------------------------------------------------------------------------------------------
#define VPR_OPT_ROW(id, field, name, def, nv, vals, doc) name,
// These aliases take no parameters on purpose. VPR_OPT_ROW then collects the catalogue's arguments
// itself, while a VPR_VALUES list is still one argument. A forwarding macro with parameters would
// expand the list first and split it into too many arguments.
#define VPR_OPT_INT VPR_OPT_ROW
#define VPR_OPT_DBL VPR_OPT_ROW
#define VPR_OPT_STR VPR_OPT_ROW
#define VPR_OPT_NAMEONLY VPR_OPT_ROW
// Hidden options get no row, so the name, description, type and value queries do not know them.
// The by-id number getters and setters still reach them through their own switch cases.
#define VPR_OPT_HIDDEN_INT VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_DBL VPR_OPT_IGNORE
// The closing null lets a search walk the names without the count. The other tables have no such
// end mark and must be indexed below VPR_NUM_PARAMS.
const char *const sPARAM_NAMES[VPR_NUM_PARAMS + 1] = {
#include "options/option_catalogue.def"
    nullptr};
#undef VPR_OPT_ROW

// Each table is made by including the same catalogue again, so one row index addresses the same
// option in all of them. Reordering the catalogue moves the rows together.
#define VPR_OPT_ROW(id, field, name, def, nv, vals, doc) doc,
const char *const sPARAM_DESCRIPTION[VPR_NUM_PARAMS] = {
#include "options/option_catalogue.def"
};
#undef VPR_OPT_ROW

#define VPR_OPT_ROW(id, field, name, def, nv, vals, doc) nv,
const int32_t nNUM_PARAM_VALUES[VPR_NUM_PARAMS] = {
#include "options/option_catalogue.def"
};
#undef VPR_OPT_ROW

#define VPR_OPT_ROW(id, field, name, def, nv, vals, doc) id,
const int32_t nPARAM_ROW_IDS[VPR_NUM_PARAMS] = {
#include "options/option_catalogue.def"
};
#undef VPR_OPT_ROW

// Slots beyond the listed values are null, which is how VPR_get_param_value_doc recognises the end
// of a list. More than VPR_MAX_PARAM_VALUES entries do not compile.
#define VPR_OPT_ROW(id, field, name, def, nv, vals, doc) {vals},
const char *const sPARAM_VALUE_STRING[VPR_NUM_PARAMS][VPR_MAX_PARAM_VALUES] = {
#include "options/option_catalogue.def"
};
#undef VPR_OPT_ROW
#undef VPR_OPT_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY

#define VPR_OPT_INT(id, field, name, def, nv, vals, doc) OPT_TYPE_INT,
#define VPR_OPT_DBL(id, field, name, def, nv, vals, doc) OPT_TYPE_DOUBLE,
#define VPR_OPT_STR(id, field, name, def, nv, vals, doc) OPT_TYPE_STRING,
// Named-only options report the type double, although the double getter and setter have no case
// for them.
#define VPR_OPT_NAMEONLY(id, field, name, def, nv, vals, doc) OPT_TYPE_DOUBLE,
const int32_t nPARAM_TYPES[VPR_NUM_PARAMS] = {
#include "options/option_catalogue.def"
};
#undef VPR_OPT_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_HIDDEN_DBL

// Ids 1000..3005 to rows. The named-only options 2024 and 2025 have rows but no map entry;
// 4002 and 4003 lie beyond the map.
static std::array<int32_t, VPR_PARAM_ID_MAP_SIZE> buildIdMap() {
  std::array<int32_t, VPR_PARAM_ID_MAP_SIZE> map;
  // Row 0 is a real option, so an id without a row needs -1, not 0.
  map.fill(-1);
  for (int row = 0; row < VPR_NUM_PARAMS; row++) {
    int id = nPARAM_ROW_IDS[row];
    if (id == 2024 || id == 2025) continue;
    // The bounds keep the index inside the map: id 1000 lands in entry 0 and id 3005 in entry
    // 2005. VPR_PARAM_ID_MAP_SIZE must therefore be at least 2006.
    if (id >= 1000 && id <= 3005) map[id - 1000] = row;
  }
  return map;
}
// Filled during static initialisation, so initialisers of static objects in other source files
// must not rely on it.
static const std::array<int32_t, VPR_PARAM_ID_MAP_SIZE> idMap = buildIdMap();
const int32_t *const nPARAM_ID_MAP = idMap.data();

int paramRowOfId(int id) {
  // Must precede the subtraction: id 999 would otherwise read entry -1, and 4002 entry 3002. Ids
  // inside the range that belong to no row also come back as -1, from the map itself.
  if (id < 1000 || id > 3005) return -1;
  return idMap[id - 1000];
}

// ---------------------------------------------------------------------------------------------
// Defaults and reset
// ---------------------------------------------------------------------------------------------
void freeStringOptions(VPR_context *ctx) {
// Only the text options expand to code here; all other kinds are mapped to nothing.
#define VPR_OPT_STR(id, field, name, def, nv, vals, doc) vpr_free_char(&ctx->opt.field);
#define VPR_OPT_INT VPR_OPT_IGNORE
#define VPR_OPT_DBL VPR_OPT_IGNORE
#define VPR_OPT_NAMEONLY VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_INT VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_DBL VPR_OPT_IGNORE
#include "options/option_catalogue.def"
#undef VPR_OPT_STR
#undef VPR_OPT_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_NAMEONLY
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_HIDDEN_DBL
}

static OptionValues buildDefaults() {
  // The braces initialise the whole structure, so the text fields, which the catalogue pass below
  // skips, are not left indeterminate.
  OptionValues o{};
#define VPR_OPT_INT(id, field, name, def, nv, vals, doc) o.field = def;
#define VPR_OPT_DBL(id, field, name, def, nv, vals, doc) o.field = def;
#define VPR_OPT_HIDDEN_INT(id, field, name, def) o.field = def;
#define VPR_OPT_HIDDEN_DBL(id, field, name, def) o.field = def;
#define VPR_OPT_STR VPR_OPT_IGNORE
#define VPR_OPT_NAMEONLY VPR_OPT_IGNORE
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
  return o;
}

const OptionValues &optionDefaults() {
  // Built on the first call and shared afterwards. C++ makes this initialisation happen once even
  // when threads race for it, and the returned reference stays good until the program ends.
  static const OptionValues defaults = buildDefaults();
  return defaults;
}

// A default that depends on the context and so cannot come from the catalogue: 1e-6 in a
// mixed-integer node sub-context, 1e-3 elsewhere.
double feastolabsDefault(const VPR_context *ctx) { return ctx->isMipNodeSub ? 1e-6 : 1e-3; }

// Assigns the fields directly, without the side effects of the setters, and takes no lock.
// VPR_reset_params_to_defaults holds the mutex around it.
void writeOptionDefaults(VPR_context *ctx) {
  OptionValues &o = ctx->opt;
#define VPR_OPT_INT(id, field, name, def, nv, vals, doc) o.field = def;
#define VPR_OPT_DBL(id, field, name, def, nv, vals, doc) o.field = def;
#define VPR_OPT_HIDDEN_INT(id, field, name, def) o.field = def;
#define VPR_OPT_HIDDEN_DBL(id, field, name, def) o.field = def;
#define VPR_OPT_STR VPR_OPT_IGNORE
#define VPR_OPT_NAMEONLY VPR_OPT_IGNORE
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
  // Must follow the catalogue pass, which would otherwise overwrite this value with the general
  // default.
  o.feastolabs = feastolabsDefault(ctx);
  freeStringOptions(ctx);
}

// ---------------------------------------------------------------------------------------------
// Public functions
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API void VPR_get_release(const int len, char *const release) {
  // Even an empty result needs one byte for the terminator. No context is involved, so this can be
  // called before one exists.
  if (len < 1 || !release) return;
  char text[32];
  snprintf(text, sizeof text, "Vorpex %s", VPR_RELEASE);
  // Cuts the text to the caller's buffer and always terminates it: a len of 7 keeps six characters
  // and the terminator.
  snprintf(release, (size_t)len, "%s", text);
}

extern "C" VPR_API int VPR_reset_params_to_defaults(VPR_context_ptr ctx) {
  if (vpr_magic_check(ctx, 0, "VPR_reset_params_to_defaults")) return VPR_RC_CONTEXT_INVALID;
  // Refuses a change of options in the middle of a solve, and a call from a routine that runs
  // while this thread already holds the mutex. The second test has to come before the lock is
  // taken.
  if (ctx->isSolving || vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  VprLock lock(ctx);
  writeOptionDefaults(ctx);
  return 0;
}

// Copies text into buf when it fits (length < size); -521 otherwise.
static int copyText(const char *text, char *buf, size_t size) {
  // The terminator needs a byte too: a text of 5 characters fits a size of 6, while a size of 5
  // gives the error. On failure the buffer is left as it was; nothing is truncated.
  if (!text || !buf || strlen(text) >= size) return VPR_RC_OPTION_INVALID;
  memcpy(buf, text, strlen(text) + 1);
  return 0;
}

// Reads only constant tables, so it takes no mutex and also answers during a solve. Ids that
// paramRowOfId does not map, among them 2024, 2025 and hidden options, give VPR_RC_OPTION_INVALID.
extern "C" VPR_API int VPR_get_param_name(VPR_context_ptr ctx, const int param_id,
                                          char *const param_name, const size_t output_size) {
  if (vpr_magic_check(ctx, 0, "VPR_get_param_name")) return VPR_RC_CONTEXT_INVALID;
  if (!param_name) return VPR_RC_NULL_ARGUMENT;
  int row = paramRowOfId(param_id);
  if (row < 0) return VPR_RC_OPTION_INVALID;
  return copyText(sPARAM_NAMES[row], param_name, output_size);
}

extern "C" VPR_API int VPR_get_param_doc(VPR_context_ptr ctx, const int param_id,
                                         char *const description, const size_t output_size) {
  if (vpr_magic_check(ctx, 0, "VPR_get_param_doc")) return VPR_RC_CONTEXT_INVALID;
  if (!description) return VPR_RC_NULL_ARGUMENT;
  int row = paramRowOfId(param_id);
  if (row < 0) return VPR_RC_OPTION_INVALID;
  return copyText(sPARAM_DESCRIPTION[row], description, output_size);
}

extern "C" VPR_API int VPR_get_param_type(VPR_context_ptr ctx, const int param_id,
                                          int *const param_type) {
  if (vpr_magic_check(ctx, 0, "VPR_get_param_type")) return VPR_RC_CONTEXT_INVALID;
  // The id is checked before the pointer here, so an unknown id with a null param_type yields
  // VPR_RC_OPTION_INVALID, not VPR_RC_NULL_ARGUMENT.
  int row = paramRowOfId(param_id);
  if (row < 0) return VPR_RC_OPTION_INVALID;
  if (!param_type) return VPR_RC_NULL_ARGUMENT;
  *param_type = nPARAM_TYPES[row];
  return 0;
}

extern "C" VPR_API int VPR_get_num_param_values(VPR_context_ptr ctx, const int param_id,
                                                int *const num_param_values) {
  if (vpr_magic_check(ctx, 0, "VPR_get_num_param_values")) return VPR_RC_CONTEXT_INVALID;
  // Same order of checks as in VPR_get_param_type: the id first, then the output pointer.
  int row = paramRowOfId(param_id);
  if (row < 0) return VPR_RC_OPTION_INVALID;
  if (!num_param_values) return VPR_RC_NULL_ARGUMENT;
  *num_param_values = nNUM_PARAM_VALUES[row];
  return 0;
}

extern "C" VPR_API int VPR_get_param_value_doc(VPR_context_ptr ctx, const int param_id,
                                               const int value_id, char *const param_value_string,
                                               const size_t output_size) {
  if (vpr_magic_check(ctx, 0, "VPR_get_param_value_doc")) return VPR_RC_CONTEXT_INVALID;
  if (!param_value_string) return VPR_RC_NULL_ARGUMENT;
  int row = paramRowOfId(param_id);
  // value_id is a position in the option's value list, starting at 0, and not necessarily the
  // option's value. It is bounded by the table's width, not by the option's own count.
  if (row < 0 || value_id < 0 || value_id >= VPR_MAX_PARAM_VALUES) return VPR_RC_OPTION_INVALID;
  const char *text = sPARAM_VALUE_STRING[row][value_id];
  // Catches positions past the end of a shorter list: with three values listed, positions 0 to 2
  // have a text and position 3 is null.
  if (!text) return VPR_RC_OPTION_INVALID;
  return copyText(text, param_value_string, output_size);
}

static void warnShiftinit(VPR_context *ctx) {
  vpr_printf(ctx, "WARNING:  Option 'shiftinit' deprecated, please use 'honorbnds'.\n");
}

extern "C" VPR_API int VPR_get_int_param(VPR_context_ptr ctx, const int param_id,
                                         int *const value) {
  if (vpr_magic_check(ctx, 0, "VPR_get_int_param")) return VPR_RC_CONTEXT_INVALID;
  if (!value) return VPR_RC_NULL_ARGUMENT;
  // The catalogue supplies one case per integer option, hidden ones included. Two integer options
  // with the same id would be duplicate case labels and stop the build, and so would an integer
  // entry for 1018, which has its own case below.
  switch (param_id) {
#define VPR_OPT_INT(id, field, name, def, nv, vals, doc) \
  case id:                                               \
    *value = ctx->opt.field;                             \
    return 0;
#define VPR_OPT_HIDDEN_INT(id, field, name, def) \
  case id:                                       \
    *value = ctx->opt.field;                     \
    return 0;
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
    case 1018:
      warnShiftinit(ctx);
      *value = -1;
      return VPR_RC_OPTION_INVALID;
    // Double and text options have no case in this switch, so their ids end here as well.
    default:
      vpr_printf(ctx, "%s() Unknown parameter %d\n", "VPR_get_int_param", param_id);
      return VPR_RC_OPTION_INVALID;
  }
}

extern "C" VPR_API int VPR_get_double_param(VPR_context_ptr ctx, const int param_id,
                                            double *const value) {
  if (vpr_magic_check(ctx, 0, "VPR_get_double_param")) return VPR_RC_CONTEXT_INVALID;
  if (!value) return VPR_RC_NULL_ARGUMENT;
  // The counterpart of the switch in VPR_get_int_param: only double options become cases, and an
  // integer id is reported as unknown.
  switch (param_id) {
#define VPR_OPT_DBL(id, field, name, def, nv, vals, doc) \
  case id:                                               \
    *value = ctx->opt.field;                             \
    return 0;
#define VPR_OPT_HIDDEN_DBL(id, field, name, def) \
  case id:                                       \
    *value = ctx->opt.field;                     \
    return 0;
#define VPR_OPT_INT VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_INT VPR_OPT_IGNORE
#define VPR_OPT_STR VPR_OPT_IGNORE
#define VPR_OPT_NAMEONLY VPR_OPT_IGNORE
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
    default:
      vpr_printf(ctx, "%s() Unknown parameter %d\n", "VPR_get_double_param", param_id);
      return VPR_RC_OPTION_INVALID;
  }
}

static bool isDriverSub(const VPR_context *ctx) {
  // A mixed-integer node sub-context is not in this group, so the exemptions that rest on this
  // test do not reach it.
  return ctx->isMultistartSub || ctx->isMultiAlgSub || ctx->isTunerSub;
}

// Checks shared by the by-id integer and double setters; 0 when the setter may go on.
static int setterChecks(VPR_context *ctx, const char *fname) {
  // Has to come first, since the tests below read the context's fields.
  if (vpr_magic_check(ctx, 0, fname)) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  // A driver sub-context takes options from its driver while it counts as solving; a routine
  // of its own solve (which holds its mutex) is refused all the same.
  const bool heldHere = vpr_mutex_held_here(ctx);
  // An ordinary context that is solving is refused with the warning. A driver sub-context passes,
  // unless this thread holds its mutex.
  if (ctx->isSolving && (!isDriverSub(ctx) || heldHere)) {
    vpr_printf(ctx, "WARNING: Cannot call %s while solving.\n", fname);
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  // Called from an output routine while another entry of this thread prints.
  if (heldHere) return VPR_RC_CALL_NOT_ALLOWED;
  return 0;
}

// Stores an integer option by id; the caller holds the mutex. Returns the setter's result.
static int storeIntParam(VPR_context *ctx, int id, int value) {
  OptionValues &o = ctx->opt;
  // Options with rules of their own.
  if (id == 1007 || id == 1008) {
    // The driver sub-contexts are exempt so that options can still be copied to them after their
    // problem is defined. For the others the old value stays and the call returns 0, so only the
    // printed warning shows that nothing changed.
    if (ctx->problemDefined && !ctx->isModelApi && !isDriverSub(ctx)) {
      vpr_printf(ctx, "WARNING:  Cannot change '%s' after calling VPR_init_problem.\n",
                 id == 1007 ? "gradopt" : "hessopt");
      return 0;
    }
  } else if (id == 1015) {
    int previous = o.outlev;
    // Clamped, not rejected: -3 becomes 0 and 9 becomes 6.
    o.outlev = value < 0 ? 0 : (value > 6 ? 6 : value);
    // Opens the print file only when output goes from off to on. A change from 2 to 4 does not
    // touch it.
    if (previous == 0 && o.outlev > 0) openPrintFile(ctx);
    return 0;
  } else if (id == 1016) {
    // Clamped to 0..2. The print file is opened on each call, even when the mode stays the same,
    // so the output names should be set before this option.
    o.outmode = value < 0 ? 0 : (value > 2 ? 2 : value);
    openPrintFile(ctx);
    return 0;
  } else if (id == 1042) {
    // Clears the mark of an earlier initialisation so that the choice is not passed over. There is
    // no return here: the value itself is stored by the switch below.
    if (value == 2) ctx->blasInitialized = 0;
  } else if (id == 999) {
    // Handled ahead of the switch; it sets its own field and returns.
    o.msStopOverride = value;
    return 0;
  } else if (id == 1018) {
    warnShiftinit(ctx);
    return VPR_RC_OPTION_INVALID;
  }
  // Reached by the ids without an early return above. The value is stored as given; there is no
  // range check at this point.
  switch (id) {
#define VPR_OPT_INT(id, field, name, def, nv, vals, doc) \
  case id:                                               \
    o.field = value;                                     \
    return 0;
#define VPR_OPT_HIDDEN_INT(id, field, name, def) \
  case id:                                       \
    o.field = value;                             \
    return 0;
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
    default:
      vpr_printf(ctx, "%s() Unknown parameter %d\n", "VPR_set_int_param", id);
      return VPR_RC_OPTION_INVALID;
  }
}

extern "C" VPR_API int VPR_set_int_param(VPR_context_ptr ctx, const int param_id,
                                         const int value) {
  int rc = setterChecks(ctx, "VPR_set_int_param");
  if (rc) return rc;
  // Storing option 1015 or 1016 may open the print file, so the work runs under vpr_guard. The
  // double setter only assigns a field and does without it.
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    return storeIntParam(ctx, param_id, value);
  });
}

extern "C" VPR_API int VPR_set_double_param(VPR_context_ptr ctx, const int param_id,
                                            const double value) {
  int rc = setterChecks(ctx, "VPR_set_double_param");
  if (rc) return rc;
  VprLock lock(ctx);
  // Like the integer switch, but there are no special ids and no clamping: the value goes straight
  // into the field.
  switch (param_id) {
#define VPR_OPT_DBL(id, field, name, def, nv, vals, doc) \
  case id:                                               \
    ctx->opt.field = value;                              \
    return 0;
#define VPR_OPT_HIDDEN_DBL(id, field, name, def) \
  case id:                                       \
    ctx->opt.field = value;                      \
    return 0;
#define VPR_OPT_INT VPR_OPT_IGNORE
#define VPR_OPT_HIDDEN_INT VPR_OPT_IGNORE
#define VPR_OPT_STR VPR_OPT_IGNORE
#define VPR_OPT_NAMEONLY VPR_OPT_IGNORE
#include "options/option_catalogue.def"
#undef VPR_OPT_INT
#undef VPR_OPT_HIDDEN_INT
#undef VPR_OPT_DBL
#undef VPR_OPT_HIDDEN_DBL
#undef VPR_OPT_STR
#undef VPR_OPT_NAMEONLY
    default:
      vpr_printf(ctx, "%s() Unknown parameter %d\n", "VPR_set_double_param", param_id);
      return VPR_RC_CONTEXT_INVALID;
  }
}

extern "C" VPR_API int VPR_set_char_param(VPR_context_ptr ctx, const int param_id,
                                          const char *const value) {
  if (vpr_magic_check(ctx, 0, "VPR_set_char_param")) return VPR_RC_CONTEXT_INVALID;
  // Unlike the number setters, this makes no exception for driver sub-contexts: while one is
  // solving, its texts cannot be set.
  if (ctx->isSolving || vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  // An empty text is refused, so this function cannot clear an option; writeOptionDefaults is what
  // releases the texts.
  if (!value || value[0] == '\0') return -1;
  // This id names a file to load, not a text to store, and is handed over before this function
  // takes the mutex.
  if (param_id == 1071) return VPR_load_tuner_file(ctx, value);
  // Only the address of the field is chosen here; the field itself is changed later, under the
  // mutex.
  char **slot = nullptr;
  switch (param_id) {
    case 1045: slot = &ctx->opt.blasoptionlib; break;
    case 1047: slot = &ctx->opt.outdir; break;
    case 1048: slot = &ctx->opt.cplexlibname; break;
    case 1069: slot = &ctx->opt.plenorlibname; break;
    case 1105: slot = &ctx->opt.outname; break;
    case 1106: slot = &ctx->opt.out_csvname; break;
    // Unknown ids and ids of number options are refused without a message.
    default: return -2;
  }
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    vpr_strdup(ctx, slot, value);
    // A new library name needs a new initialisation, as with option 1042 in storeIntParam.
    if (param_id == 1045) ctx->blasInitialized = 0;
    // Comes after the copy because the check receives only the context and so has to find the new
    // directory there.
    if (param_id == 1047) validateOutDir(ctx);
    return 0;
  });
}
