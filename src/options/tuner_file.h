// The tuning set filled by the tuner options file reader and read by the tuner.
#pragma once

#include <cstdint>
#include <cstdio>

struct VPR_context;

constexpr int VPR_TUNER_MAX_OPTIONS = 150;    // tuning options the set has room for
constexpr int VPR_TUNER_MAX_VALUES = 100;     // values kept per tuning option
constexpr int VPR_TUNER_NAME_SIZE = 50;       // characters of a stored option name
constexpr int VPR_TUNER_ALGORITHM_SLOTS = 5;  // algorithm values a tuner options file may list

// The options and values the tuner explores. The per-option arrays live in pointer slots with
// room for VPR_TUNER_MAX_OPTIONS entries (allocated by tuningSetAllocate, freed by
// tuningSetFree); tunerFileLoaded is the context's own flag.
struct TuningSet {
  int32_t tunerNumOptions;       // number of tuning options
  int32_t tunerMaxValues;        // largest value count among the options other than algorithm
  int32_t tunerAlgorithmTuned;   // 1 when algorithm is a tuning option (then the last one)
  int64_t tunerNumCombinations;  // product of the value counts; -1 when it overflows
  int64_t *tunerValueCount;      // per option: number of values
  int64_t *tunerStride;          // per option: product of the counts of the options before it
  int64_t *tunerValueType;       // per option: 1 integer, 2 double
  char (*tunerOptionName)[VPR_TUNER_NAME_SIZE];   // per option: the keyword as written
  double (*tunerValues)[VPR_TUNER_MAX_VALUES];    // per option: the values to try, in order
};

// Allocates the per-option arrays when they are not there yet (error exit -503 on failure).
void tuningSetAllocate(VPR_context *ctx);
// Empties the tuning set: no options, one combination.
void tuningSetClear(VPR_context *ctx);
// Releases the tuning set.
void tuningSetFree(VPR_context *ctx);

// State of one read of a tuner options file.
struct TunerReadState {
  int32_t hessoptAtOpen;   // hessopt when the file was opened (lmsize is tuned only for lbfgs)
  int32_t algorithmSeen;   // an algorithm line was read
  int32_t algorithmCount;  // values held aside for algorithm
  double algorithmValues[VPR_TUNER_ALGORITHM_SLOTS];
  char algorithmName[VPR_TUNER_NAME_SIZE];  // the keyword as written on the algorithm line
};

void tunerReadBegin(VPR_context *ctx, TunerReadState *state);
// The tuning-set step for a line the interpreter accepted in tuner mode.
void tunerAddLine(VPR_context *ctx, TunerReadState *state, int count, const char *const *tokens,
                  int kind);
// After the last line: appends algorithm as the last tuning option when a line named it.
void tunerReadEnd(VPR_context *ctx, TunerReadState *state);

// Reads a tuner options file from an open stream into the tuning set (the body of
// VPR_load_tuner_file once the file is open): saves the options, reads, restores them, names
// path as the tuner options file when none is named, marks the set loaded. Takes the mutex and
// arms the error exit; 0, -521 when a line failed, -503 on exhaustion.
int vprLoadTunerStream(VPR_context *ctx, FILE *f, const char *path);
