// The options-file reader: the line tokenizer, the line interpreter and the reader of a stream.
// The tuner options file (tuner_file.h) and the text-valued setters by name share them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "options/option_keywords.h"

struct VPR_context;
struct TunerReadState;

constexpr int VPR_OPTIONS_MAX_TOKENS = 10;   // the tenth token holds the rest of the line

// Reader modes.
enum OptionsFileMode : int { OPTFILE_OPTIONS = 0, OPTFILE_TUNER = 1 };

// What a line's keyword was (the kind output of do_parsed_line).
enum KeywordKind : int { KEYWORD_UNKNOWN = 0, KEYWORD_INT = 1, KEYWORD_DOUBLE = 2, KEYWORD_STRING = 3 };

// Cuts line (in place) into at most VPR_OPTIONS_MAX_TOKENS tokens; returns their number. Blanks,
// tabs, carriage returns and newlines separate tokens; a token beginning with '#' ends the line.
int tokenizeOptionsLine(char *line, const char *tokens[VPR_OPTIONS_MAX_TOKENS]);

// Interprets one integer keyword line when tokens[0] is keyword: 0 when it is another keyword,
// 1 when done, -1 on an error (with its message). line -1 selects the line-less messages.
int int_command(VPR_context *ctx, const char *keyword, int line, int count,
                const char *const *tokens, int32_t *field, const ValueNames *names, int maximum,
                int mode);

// Interprets one line's tokens: 1 done, -1 bad line, -3 unknown keyword; kind tells what the
// keyword was. The caller holds the context mutex and has armed the error exit.
int do_parsed_line(VPR_context *ctx, int line, int count, const char *const *tokens, int mode,
                   int *kind);

// Reads every line of f, however long; 0, -1 when any line failed, or -505 (without a message:
// the caller names the file) when reading the stream failed. In options-file mode *tunerFileNamed is 1
// at the end when a line named a tuner options file and the option tuner is then 1. In tuner
// mode every good line goes to the tuning set through tuner. The caller holds the mutex and has
// armed the error exit.
int readOptionsStream(VPR_context *ctx, FILE *f, int mode, int *tunerFileNamed,
                      TunerReadState *tuner);

// fopen(path, "r") that also fails for a directory; NULL on failure.
FILE *openForReading(const char *path);

// The reader of an open stream as an entry of its own: checks the context (-516) and its
// arguments (-517), takes the mutex and arms the error exit; 0, -1 or -505 as readOptionsStream.
int VPR_load_param_filep(VPR_context *ctx, FILE *stream, int mode, int *tunerFileNamed);
