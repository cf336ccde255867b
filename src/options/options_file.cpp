// The options-file reader and the setters by name that run its line interpreter.
#include "options/options_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "context/runtime.h"
#include "options/option_names.h"
#include "options/tuner_file.h"

namespace {

// Lets a unique_ptr close the stream on every return path. unique_ptr does not call its deleter
// for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
  void operator()(FILE *f) const { fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

}  // namespace

// Returns a stream that the caller owns and must close, or null when the path cannot be opened,
// cannot be examined or is a directory.
FILE *openForReading(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) return nullptr;
  // A directory opens for reading on some systems, but has no lines to read.
  struct stat st;
  // Asks about the open descriptor rather than the path, so the answer concerns the very file that
  // will be read.
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

namespace {

// '\r' counts as a separator so that lines ending in CR LF leave no stray character on their last
// token.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Name of the reader in the messages of integer lines.
const char *readerName(int mode) {
  return mode == OPTFILE_TUNER ? "VPR_load_tuner_file" : "VPR_load_param_file";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------------------------
int tokenizeOptionsLine(char *line, const char *tokens[VPR_OPTIONS_MAX_TOKENS]) {
  // Cuts the line in place by writing a NUL after each token. The tokens point into line and are
  // valid only while that buffer is unchanged. "maxit 50 # note" gives the two tokens "maxit" and
  // "50"; a blank or pure comment line gives 0.
  int count = 0;
  char *p = line;
  while (count < VPR_OPTIONS_MAX_TOKENS) {
    while (*p && isSeparator(*p)) p++;
    // '#' starts a comment only where a token would begin: "a#b" stays one token, while "a #b"
    // ends after "a".
    if (*p == '\0' || *p == '#') break;
    tokens[count++] = p;
    if (count == VPR_OPTIONS_MAX_TOKENS) {
      // The last token is not cut: it holds the rest of the line, without the line end.
      char *end = p + strlen(p);
      while (end > p && isSeparator(end[-1])) *--end = '\0';
      break;
    }
    while (*p && !isSeparator(*p)) p++;
    // Steps past the NUL just written. At the end of the line p stays on the terminator, so the
    // next round stops there.
    if (*p) *p++ = '\0';
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// Integer lines
// ---------------------------------------------------------------------------------------------
int int_command(VPR_context *ctx, const char *keyword, int line, int count,
                const char *const *tokens, int32_t *field, const ValueNames *names, int maximum,
                int mode) {
  // Returns 0 when the line is not for this keyword, 1 when it is accepted and -1 after reporting
  // an error. *field is written only when a value is accepted. A line of -1 means the call came
  // from a setter by name, which changes the wording of the messages.
  if (!sameName(tokens[0], keyword)) return 0;
  const char *P = readerName(mode);
  if (mode == OPTFILE_OPTIONS) {
    if (count == 1) {
      if (line == -1)
        vpr_printf(ctx, "VPR_set_param missing argument for '%s'\n", keyword);
      else
        vpr_printf(ctx, "%s missing argument for '%s', line %d\n", P, keyword, line);
      return -1;
    }
    // Only an options file insists on a single value. A tuner line may carry several, of which the
    // first, tokens[1], is the one handled here.
    if (count >= 3) {
      if (line == -1)
        vpr_printf(ctx, "VPR_set_param found extra tokens for '%s'\n", keyword);
      else
        vpr_printf(ctx, "%s found extra tokens for '%s', line %d\n", P, keyword, line);
      return -1;
    }
  } else if (count == 1) {
    return 1;  // a tuner line may name an option without values
  }

  const char *text = tokens[1];
  char *end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good number.
  errno = 0;
  // Base 0 takes the base from the prefix: "0x10" is 16, "010" is octal and gives 8, "10" is 10.
  long long number = strtoll(text, &end, 0);
  // end stays at text when no number could be read; such a text is then tried as a value name
  // below.
  if (end != text) {
    // A number that does not fit 32 bits is refused rather than wrapped to another value.
    if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
      if (line == -1)
        vpr_printf(ctx, "VPR_set_param finds value %s for '%s' out of the integer range\n", text,
                   keyword);
      else
        vpr_printf(ctx, "%s finds value %s for '%s' out of the integer range, line %d\n", P, text,
                   keyword, line);
      return -1;
    }
    int value = (int)number;
    // A maximum below 1 means no upper limit. With maximum 3, the value 3 is stored, while 4 is
    // reported and leaves the field as it was.
    if (maximum < 1 || value <= maximum) {
      *field = value;
      return 1;
    }
    if (line == -1)
      vpr_printf(ctx, "VPR_set_param finds value %d for '%s' out of range (maximum is %d)\n",
                 value, keyword, maximum);
    else
      vpr_printf(ctx, "%s finds value %d for '%s' out of range (maximum is %d), line %d\n", P,
                 value, keyword, maximum, line);
    return -1;
  }

  if (names) {
    // The position in the list is the option value: a match in slot 2 stores 2.
    for (int slot = 0; slot < names->count; slot++) {
      const char *name = names->names[slot];
      // Null and empty slots are skipped, so a value without a name can keep its place in the list
      // without shifting those after it.
      if (name && name[0] && sameName(name, text)) {
        *field = slot;
        return 1;
      }
    }
    if (line == -1)
      vpr_printf(ctx, "VPR_set_param detects syntax error for '%s'\n", keyword);
    else
      vpr_printf(ctx, "%s detects syntax error for '%s', line %d\n", P, keyword, line);
    return -1;
  }

  if (line == -1)
    vpr_printf(ctx, "VPR_set_param detects bad option value '%s' for option '%s'.\n", text,
               keyword);
  else
    vpr_printf(ctx, "%s detects bad option value '%s' for option '%s'.\n", P, text, keyword);
  vpr_printf(ctx, "The value for this option setting should be a simple number.\n");
  return -1;
}

// An integer keyword line with the extra handling of hessopt, gradopt, outmode, outlev,
// blasoption and maxcgit.
static int intKeywordLine(VPR_context *ctx, const IntKeyword &k, int line, int count,
                          const char *const *tokens, int mode) {
  int32_t *field = &(ctx->opt.*(k.field));
  const bool isHessopt = k.field == &OptionValues::hessopt;
  const bool isGradopt = k.field == &OptionValues::gradopt;

  // Comes before the value is parsed, so the warning appears even when the line is then refused.
  if (sameName(k.keyword, "maxcgit"))
    vpr_printf(ctx, "WARNING:  Option 'maxcgit' deprecated, please use 'cg_maxit'.\n");

  if (isHessopt || isGradopt) {
    // Parsed into a copy, because int_command writes its target at once and these two options may
    // be locked by the state of the problem. Syntax and range errors are still reported.
    int32_t value = *field;
    int rc = int_command(ctx, k.keyword, line, count, tokens, &value, k.names, k.maximum, mode);
    // A count of 1 with rc 1 is a tuner line without values: the copy is unchanged and there is
    // nothing to store.
    if (rc != 1 || count == 1) return rc;
    if (isHessopt) {
      // hessopt can change until the problem is defined or, with the model API, until the model is
      // loaded as well.
      if (!ctx->problemDefined || (ctx->isModelApi && !ctx->modelLoaded)) {
        *field = value;
      } else if (ctx->isModelApi) {
        vpr_printf(ctx, "WARNING:  Cannot change 'hessopt' after calling VPR_init_problem.\n");
      } else {
        vpr_printf(ctx,
                   "WARNING:  Cannot change 'hessopt' after solving -- leaving option "
                   "unchanged.\n");
      }
    } else if (!ctx->problemDefined || ctx->isModelApi) {
      *field = value;
    } else {
      vpr_printf(ctx, "WARNING:  Cannot change 'gradopt' after calling VPR_init_problem.\n");
    }
    // A change refused because of the problem's state is only a warning: the line still counts as
    // accepted, and a file holding it does not fail because of it.
    return 1;
  }

  // Saved first, because int_command overwrites the field and the outlev case needs the old value.
  const int previous = *field;
  int rc = int_command(ctx, k.keyword, line, count, tokens, field, k.names, k.maximum, mode);
  if (rc != 1) return rc;
  if (k.field == &OptionValues::outmode) {
    openPrintFile(ctx);
  } else if (k.field == &OptionValues::outlev) {
    // Only the step from silent to printing opens the file: 0 to 2 does, 2 to 3 does not.
    if (previous == 0 && *field > 0) openPrintFile(ctx);
  } else if (k.field == &OptionValues::blasoption) {
    if (*field == 2) ctx->blasInitialized = 0;
  }
  return rc;
}

// ---------------------------------------------------------------------------------------------
// String and double lines
// ---------------------------------------------------------------------------------------------
static int stringLine(VPR_context *ctx, const StrKeyword &s, int line, int count,
                      const char *const *tokens, int mode) {
  // Required in both modes, unlike integer and double lines, which a tuner file may give without
  // values.
  if (count == 1) {
    vpr_printf(ctx, "Argument for %s missing, line %d\n", tokens[0], line);
    return -1;
  }
  if (mode == OPTFILE_TUNER) return 1;  // recognised, not applied
  std::string joined;
  // A value with blanks arrives cut into tokens and is joined again with one blank each, so a run
  // of blanks between two tokens shrinks to one. A setter passes its value as a single token,
  // which is kept as it is.
  for (int i = 1; i < count; i++) {
    if (i > 1) joined += ' ';
    joined += tokens[i];
  }
  vpr_strdup(ctx, &(ctx->opt.*(s.field)), joined.c_str());
  if (s.field == &OptionValues::blasoptionlib) ctx->blasInitialized = 0;
  // Runs after the new value is stored, since it is given only ctx and not the string.
  if (s.field == &OptionValues::outdir) validateOutDir(ctx);
  return 1;
}

static int doubleLine(VPR_context *ctx, const DblName &d, int line, int count,
                      const char *const *tokens, int mode) {
  if (count == 1) {
    if (mode == OPTFILE_TUNER) return 1;
    vpr_printf(ctx, "Argument for %s missing, line %d\n", tokens[0], line);
    return -1;
  }
  // Several values are an error only in an options file; on a tuner line the first one is applied
  // here and the others are left to tunerAddLine.
  if (count > 2 && mode == OPTFILE_OPTIONS) {
    vpr_printf(ctx, "Extra tokens for %s, line %d\n", tokens[0], line);
    return -1;
  }
  char *end = nullptr;
  double value = strtod(tokens[1], &end);
  // strtod leaves end at the start when it finds no number; the option then keeps its old value.
  if (end == tokens[1]) {
    vpr_printf(ctx, "Required numerical parameter not understood for %s, line %d\n", tokens[0],
               line);
    return -1;
  }
  ctx->opt.*(d.field) = value;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// One line
// ---------------------------------------------------------------------------------------------
int do_parsed_line(VPR_context *ctx, int line, int count, const char *const *tokens, int mode,
                   int *kind) {
  *kind = KEYWORD_INT;
  // Needs count to be at least 1. The reader skips empty lines and the setters always pass a name,
  // so tokens[0] exists.
  const char *keyword = tokens[0];
  if (const IntKeyword *k = findIntKeyword(keyword))
    return intKeywordLine(ctx, *k, line, count, tokens, mode);
  // A retired name is accepted with a warning, so old option files still load. *kind stays
  // KEYWORD_INT in that case.
  if (warnIfRetired(ctx, keyword)) return 1;
  if (const StrKeyword *s = findStrKeyword(keyword)) {
    *kind = KEYWORD_STRING;
    return stringLine(ctx, *s, line, count, tokens, mode);
  }
  if (const DblName *d = findDblName(keyword)) {
    *kind = KEYWORD_DOUBLE;
    return doubleLine(ctx, *d, line, count, tokens, mode);
  }
  *kind = KEYWORD_UNKNOWN;
  if (line == -1)
    vpr_printf(ctx, "VPR_set_param found unknown token '%s'\n", keyword);
  else
    vpr_printf(ctx, "VPR_load_param_file found unknown token '%s', line %d\n", keyword, line);
  return -3;
}

// ---------------------------------------------------------------------------------------------
// The reader
// ---------------------------------------------------------------------------------------------
// Reads the next line of f into line, without its newline; false at the end of the stream (or
// on a read error, which the caller finds with ferror).
static bool readLine(FILE *f, std::string &line) {
  line.clear();
  int c;
  // c is an int so that EOF stays distinct from every byte value, 0xFF included.
  while ((c = getc(f)) != EOF) {
    if (c == '\n') return true;
    line.push_back((char)c);
  }
  // Keeps a last line that has no newline: "a\nb" gives "a", then "b", then false. After a read
  // error the partial line is dropped.
  return !line.empty() && !ferror(f);
}

int readOptionsStream(VPR_context *ctx, FILE *f, int mode, int *tunerFileNamed,
                      TunerReadState *tuner) {
  // One buffer for all lines: tokens points into it, so a line must be fully handled before the
  // next readLine.
  std::string buf;
  const char *tokens[VPR_OPTIONS_MAX_TOKENS];
  int lineNumber = 0;
  bool failed = false, namedTunerFile = false;
  *tunerFileNamed = 0;
  while (readLine(f, buf)) {
    // Stops counting at INT_MAX instead of overflowing; the number only serves the messages.
    if (lineNumber < INT_MAX) lineNumber++;
    int count = tokenizeOptionsLine(&buf[0], tokens);
    if (count == 0) continue;
    int kind = KEYWORD_UNKNOWN;
    int rc = do_parsed_line(ctx, lineNumber, count, tokens, mode, &kind);
    // A bad line does not end the reading. The rest of the file is still applied, and the failure
    // shows only in the final result.
    if (rc < 0) {
      vpr_printf(ctx, "ERROR: Vorpex option '%s', was not set correctly.\n", tokens[0]);
      vpr_printf(ctx, "       This option will be ignored if the optimization continues.\n");
      failed = true;
      continue;
    }
    if (mode == OPTFILE_OPTIONS) {
      if (sameName(tokens[0], "tuner_optionsfile")) namedTunerFile = true;
    } else if (tuner) {
      // Hands over accepted lines only, with the kind that do_parsed_line found, before the next
      // line overwrites the tokens.
      tunerAddLine(ctx, tuner, count, tokens, kind);
    }
  }
  // A read error outranks bad lines, since the options were then read only in part.
  if (ferror(f)) return VPR_RC_FILE_OPEN_FAILURE;
  // Tested after the last line, so "tuner 1" may stand before or after the tuner_optionsfile line.
  if (mode == OPTFILE_OPTIONS && namedTunerFile && ctx->opt.tuner == 1) *tunerFileNamed = 1;
  return failed ? -1 : 0;
}

// Reads from the stream's current position and leaves closing it to the caller.
int VPR_load_param_filep(VPR_context *ctx, FILE *stream, int mode, int *tunerFileNamed) {
  if (vpr_magic_check(ctx, 0, "VPR_load_param_filep")) return VPR_RC_CONTEXT_INVALID;
  if (!stream || !tunerFileNamed) return VPR_RC_NULL_ARGUMENT;
  *tunerFileNamed = 0;
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    // Every mode other than OPTFILE_TUNER is read as an options file.
    if (mode != OPTFILE_TUNER)
      return readOptionsStream(ctx, stream, OPTFILE_OPTIONS, tunerFileNamed, nullptr);
    TunerReadState state;
    tunerReadBegin(ctx, &state);
    int rc = readOptionsStream(ctx, stream, OPTFILE_TUNER, tunerFileNamed, &state);
    // Runs whatever rc is, so the state opened by tunerReadBegin is also ended when lines failed.
    tunerReadEnd(ctx, &state);
    return rc;
  });
}

extern "C" VPR_API int VPR_load_param_file(VPR_context_ptr ctx, const char *const filename) {
  if (vpr_magic_check(ctx, 0, "VPR_load_param_file")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (ctx->isSolving) {
    vpr_printf(ctx, "ERROR: Cannot call VPR_load_param_file while solving.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  if (!filename) return VPR_RC_NULL_ARGUMENT;
  FilePtr f(openForReading(filename));
  if (!f) {
    vpr_printf(ctx, "ERROR: Vorpex could not open file '%s' for input.\n", filename);
    return VPR_RC_FILE_OPEN_FAILURE;
  }
  int tunerFileNamed = 0;
  int rc = VPR_load_param_filep(ctx, f.get(), OPTFILE_OPTIONS, &tunerFileNamed);
  // Closes the options file before the tuner file is opened.
  f.reset();
  if (rc == VPR_RC_FILE_OPEN_FAILURE) {
    vpr_printf(ctx, "ERROR: Vorpex could not read file '%s'.\n", filename);
    return rc;
  }
  if (rc == VPR_RC_MEMORY_EXHAUSTED || rc == VPR_RC_INTERNAL_FAILURE) return rc;
  bool failed = rc != 0;
  // Done here and not inside the reader, whose lock has ended by now.
  if (tunerFileNamed && ctx->opt.tuner_optionsfile) {
    // The tuner file reader restores the options it read over, tuner_optionsfile included:
    // hand it a path of its own.
    std::string path = ctx->opt.tuner_optionsfile;
    int rcTuner = VPR_load_tuner_file(ctx, path.c_str());
    if (rcTuner == VPR_RC_MEMORY_EXHAUSTED) return rcTuner;
    if (rcTuner != 0) failed = true;
  }
  // Bad lines in either file end up as this one code; the details are in the messages already
  // printed.
  return failed ? VPR_RC_OPTION_INVALID : 0;
}

// ---------------------------------------------------------------------------------------------
// Setters by name
// ---------------------------------------------------------------------------------------------
extern "C" VPR_API int VPR_set_char_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                  const char *const value) {
  if (vpr_magic_check(ctx, 0, "VPR_set_char_param_by_name")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (ctx->isSolving) {
    vpr_printf(ctx, "WARNING: Cannot call VPR_set_char_param_by_name while solving.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (vpr_mutex_held_here(ctx)) return VPR_RC_CALL_NOT_ALLOWED;
  if (!name || !value) return 1;
  // Handled before the lock is taken. Setting this option by name loads the file at once instead
  // of only storing its path.
  if (sameName(name, "tuner_optionsfile")) return VPR_load_tuner_file(ctx, value);
  return vpr_guard(ctx, [&] {
    VprLock lock(ctx);
    // The value is not run through the tokenizer, so blanks and '#' in it are kept.
    const char *tokens[2] = {name, value};
    int kind = KEYWORD_UNKNOWN;
    return do_parsed_line(ctx, -1, 2, tokens, OPTFILE_OPTIONS, &kind) == 1 ? 0 : 1;
  });
}

extern "C" VPR_API int VPR_set_int_param_by_name(VPR_context_ptr ctx, const char *const name,
                                                 const int value) {
  if (vpr_magic_check(ctx, 0, "VPR_set_int_param_by_name")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (ctx->isSolving) {
    vpr_printf(ctx, "WARNING: Cannot call VPR_set_int_param_by_name while solving.\n");
    return VPR_RC_CALL_NOT_ALLOWED;
  }
  if (!name) return 1;
  char text[16];
  // The longest text, "-2147483648", takes 12 bytes with its NUL and fits.
  snprintf(text, sizeof text, "%d", value);
  // Going through text gives the value the same maximum test and side effects as a line of an
  // options file.
  return VPR_set_char_param_by_name(ctx, name, text);
}

extern "C" VPR_API int VPR_set_param_by_name(VPR_context_ptr ctx, const char *const name,
                                             const double value) {
  if (vpr_magic_check(ctx, 0, "VPR_set_param_by_name")) return VPR_RC_CONTEXT_INVALID;
  if (ctx->fatalError) return VPR_RC_CALL_NOT_ALLOWED;
  if (!name) return VPR_RC_NULL_ARGUMENT;
  if (findIntName(name)) {
    const char *target = name;
    // The current name avoids the deprecation warning that the keyword maxcgit prints.
    if (sameName(name, "maxcgit")) target = "cg_maxit";
    if (sameName(name, "maxcrossit")) target = "bar_maxcrossit";
    // Truncation toward zero must land in the int range; NaN and infinities never do.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
      vpr_printf(ctx, "ERROR: VPR_set_param_by_name cannot set integer option '%s' to %g.\n",
                 name, value);
      return VPR_RC_OPTION_INVALID;
    }
    // Drops the fraction: 2.9 sets 2 and -2.9 sets -2. The solving and mutex tests are left to the
    // setter called here.
    return VPR_set_int_param_by_name(ctx, target, (int)value);
  }
  if (findDblName(name)) {
    const char *target = sameName(name, "pivot") ? "linsolver_pivottol" : name;
    return VPR_set_double_param_by_name(ctx, target, value);
  }
  if (warnIfRetired(ctx, name)) return VPR_RC_CONTEXT_INVALID;
  return VPR_RC_OPTION_INVALID;
}
