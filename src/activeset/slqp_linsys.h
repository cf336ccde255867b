// The working-set linear systems K_A = [I A_W^T; A_W -dc I] and K_H = [H + s I A_W^T; A_W -dc I]
// of the active-set method: form, factor (analysis, factorization, one regularised re-form
// when singular) and solve with refinement. With the qr solver the factor operations make the
// dense QR of A_W instead and the form and solve operations do nothing.
#pragma once

#include <cstdint>

struct VPR_context;

// Assembles K_A from the working-set Jacobian (order augOrderAS). rows and maxNnz are not read.
void slqpAUGform(VPR_context *ctx, int dropIntegers, int n, int rows, int wsSize,
                 long long *nnzOut, long long maxNnz, double *val, int32_t *row, int32_t *col,
                 long long wsNnz, const double *wsJac, const int32_t *wsJacRow,
                 const int32_t *wsJacCol);
// Allocates the MA27/MA57 work arrays of K_H (kkt) or K_A, and the solve work, when they are
// still missing (slots already filled keep their blocks).
void slqpAllocFactorWork(VPR_context *ctx, bool kkt);
// Allocates the arrays of the normal, Cauchy, EQP, second-order and line-search steps, the
// working-set multipliers and the triplets of K_A when they are still missing. Every step that
// reads them calls it first: a linear program taking LP steps only never does.
void slqpAllocStepArrays(VPR_context *ctx);
// Analyses and factorizes K_A (forming it again with regularisation when it is singular).
void slqpAUGfactor(VPR_context *ctx, int dropIntegers);
// (slqpAUGsolve is declared in activeset.h: the projected conjugate gradients call it.)

// Assembles K_H with the diagonal shift sigma; hessOnly 1 gives H + sigma I alone (order n),
// zeroBased 1 numbers its triplets from 0.
void slqpKKTform(VPR_context *ctx, int hessOnly, int zeroBased, double sigma);
// Analyses and factorizes K_H (one regularised re-form when singular); sets kktNegEigAS.
void slqpKKTfactor(VPR_context *ctx);
// Solves K_H x = rhs in place (order kktOrderAS) with at most maxRefine refinement steps.
void slqpKKTsolve(VPR_context *ctx, double *rhs, int maxRefine, int callerTag);
