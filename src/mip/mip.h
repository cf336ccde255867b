// Mixed-integer results kept in the context, and the node evaluation record that the evaluation
// dispatch reads in a node sub-context.
//
// MipData is declared in context/records/mip_record.h: the context record embeds it, and the
// context sits at the bottom of the system, below every header of this folder.
#pragma once

#include <cstdint>
#include <cstdio>

#include "context/records/mip_record.h"

struct VPR_context;
struct MINLPrecord;
struct MODELrecord;

// The user pointer of a mixed-integer node sub-context (its evaluation wrapper). Layout of a node
// sub-problem: the n application variables first, then the kind's extra variables; the m
// application rows first (NLP kinds), then the kind's rows, then the GUB branch rows, then the
// cut rows (subM - Mcut .. subM - 1). The evaluation dispatch of a model-building node
// sub-context reads the leading fields: an NLP-F or feasibility-pump node replaces the user
// objective by the sum of the variables n .. subN - 1.
struct NODErecord;
struct MIPLCrecord;
struct EvalWrapper {
  int32_t isNLP;       // 1 NLP kinds, 0 the hybrid method's master LP
  int32_t isNLPF;      // feasibility problem with slacks
  int32_t isFixedInt;  // integer variables fixed
  int32_t isFeasPump;  // feasibility-pump problem
  int32_t isMPEC;      // binaries as complementarity pairs
  int32_t n;           // application variables
  int32_t m;           // application constraints
  int64_t nnzJ;        // application Jacobian nonzeros
  int64_t nnzH;        // application Hessian nonzeros
  int32_t subN;        // sub-problem variables
  int32_t subM;        // sub-problem constraints
  int64_t subNnzJ;
  int64_t subNnzH;
  int32_t numBranchRows;  // GUB branch rows (set by the builder)
  int64_t numBranchNnz;   // their Jacobian entries (set by the builder)
  NODErecord **nodeCell;  // the node that created the wrapper
  VPR_context *parent;    // the mixed-integer context (set by the builder)
  double *x;              // n: application part of the sub-solve's point (the node's appClbkX)
  double *lambda;         // m + n: application multipliers (the node's appClbkY)
  MIPLCrecord **masterCell;  // the hybrid method's master store
  MIPLCrecord **cutCell;     // the cut store
  int32_t mipDebug;
  int32_t mipOutsub;
  int32_t mipOutlevel;
  int32_t isRoot;  // 1 only for the root node's relaxation
  FILE *debugFile;
  void *userParams;  // the parent solve's user pointer, handed to the parent's routines
};
