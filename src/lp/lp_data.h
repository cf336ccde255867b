// The elastic LP subproblem of the active-set iteration: column and row layout, bounds, sides,
// objective and the column-major matrix, written into the LP arrays of ctx->ps.as.
//
// Columns: the n step columns, then the elastic slacks (p then q columns of the penalised
// equality rows, t columns of the penalised inequality rows), numbered consecutively. Rows: the
// row form (equalities first). The piecewise-linear curvature model is never active in this
// build (plaActive stays 0), so it adds no columns or rows here.
#pragma once

struct VPR_context;

// The back end's infinity: the largest double with Clp, 1e20 otherwise.
double lpBig(const VPR_context *ctx);
// Whether row i of the row form carries elastic slacks in the given elastic mode (1: every row;
// 2: rows of constraints that are not linear and rows of no constraint).
bool lpRowPenalised(const VPR_context *ctx, int mode, int row);

// Column bounds of all columns for the box radius (step columns shifted by the iterate).
void LPsetColBounds(VPR_context *ctx, double radius, int useQPStep);
// Row sides: -r on every row (with Clp at least -9.99e14); equality rows have equal sides.
void LPsetRowBounds(VPR_context *ctx);
// Matrix pattern of the layout of elastic mode `mode`; sets lpNumElasticEq, lpNumElasticIneq,
// lpNumColsBase, lpNumCols and lpNnz from the slack columns it builds.
void LPsetJacStructure(VPR_context *ctx, int mode);
// Matrix values in the pattern's positions from the current row-form Jacobian.
void LPsetJacVals(VPR_context *ctx);
// The objective for lpObjMode: gradient and nu (2: feasibility objective 0 and 1).
void LPsetObjective(VPR_context *ctx);
// Makes the LP arrays hold at least `cols` columns (lpColStart one more) and `nnz` entries,
// keeping their contents; the added part is zero.
void lpReserveArrays(VPR_context *ctx, long long cols, long long nnz);
// Basis codes of all columns and rows set to 0 (at lower bound) and the row duals to 0.
void LPparms(VPR_context *ctx);
