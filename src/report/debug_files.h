// Developer debug files of the interior-point and active-set methods (option debug = problem):
// the records holding their streams, the values their tables print, openers, closers, heads,
// iteration lines and final blocks.
//
// BarrierDebugValues and SlqpDebugValues are declared in context/records/report_record.h: the
// context record embeds them, and the context sits at the bottom of the system, below every header
// of this folder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/records/report_record.h"

struct VPR_context;

// Streams of the interior-point method, in member order.
struct BarrierDebugFiles {
  FILE *summary, *step, *barrier, *normal, *tang, *direct, *profile;
};
// Streams of the active-set method, in member order.
struct SlqpDebugFiles {
  FILE *summary, *step, *lp, *eqp, *actset, *profile;
};

int openBarrierDebugFiles(VPR_context *ctx);
int openSlqpDebugFiles(VPR_context *ctx);
void closeBarrierDebugFiles(VPR_context *ctx);
void closeSlqpDebugFiles(VPR_context *ctx);
void printBuildInfo(FILE *stream);
void printDebugHeadBar(VPR_context *ctx, BarrierDebugFiles *rec, int rowCount, int iteration,
                       const double *rows, double objective, double feasError, double mu,
                       double delta, double nu, double barrierObjective);
void printDebugHeadAS(VPR_context *ctx, SlqpDebugFiles *rec, int iteration, double objective,
                      double feasError, double nu);
void printDebugIterBar(VPR_context *ctx, BarrierDebugFiles *rec);
void printDebugIterAS(VPR_context *ctx, SlqpDebugFiles *rec);
void printDebugFinalBar(VPR_context *ctx, BarrierDebugFiles *rec);
// One line of the projection table of the projected conjugate-gradient solver in the barrier
// tangential-step file (the header first when header is nonzero): the major/minor iteration,
// the CG iteration, ||r||, ||P r||, r^T P r and the cosine between r and P r. Nothing without
// an open barrier record.
void printProjectionInfo(VPR_context *ctx, int cgIter, int header, double rNorm, double prNorm,
                         double rPr, double cosine);
void printDebugFinalAS(VPR_context *ctx, SlqpDebugFiles *rec);
void printProfileCommonTimes(VPR_context *ctx, FILE *stream);
// Closes the streams of a run that ended without its closer (error exit) and releases the
// record, without a final block. Called by the release of per-solve work.
void releaseBarrierDebugFiles(VPR_context *ctx);
void releaseSlqpDebugFiles(VPR_context *ctx);
