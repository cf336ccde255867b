// Test fixture: an application problem defined through VPR_init_problem and an internal problem
// built by hand from a presolve plan (which variables and rows are removed, why, and which
// ranges are split), laid out as the presolve analysis lays it out: kept items in application
// order, duplicate rows after splitRowStart, kept Jacobian entries in storage order with the
// duplicates' entries from splitJacStart, the Hessian grouped by internal row.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/runtime.h"

namespace test_transform {

struct AppDef {
  int n = 0, m = 0, objGoal = 0;
  std::vector<double> xLo, xUp, cLo, cUp, x0;
  std::vector<int> cTypes, jacVars, jacCons, hessRows, hessCols;
};

struct Plan {
  std::vector<int> varReason;        // per variable: 0 kept, else its removal reason
  std::vector<double> saved;         // per variable: value of a removed variable (xLoSaved)
  std::vector<double> keptLo, keptUp;  // presolved bounds of kept variables (empty: caller's)
  std::vector<int> conReason;        // per row: 0 kept, else its removal reason
  std::vector<int> split;            // per row: 1 when the kept range row is split
  std::vector<int> substRow;         // per variable (reason 4): the row
  std::vector<double> substCoef, substObjCoef;
};

inline void fillInt(VPR_context *ctx, int32_t **slot, const std::vector<int> &v) {
  vpr_malloc_int(ctx, slot, v.size() ? v.size() : 1);
  for (size_t i = 0; i < v.size(); i++) (*slot)[i] = v[i];
}
inline void fillDouble(VPR_context *ctx, double **slot, const std::vector<double> &v) {
  vpr_malloc_double(ctx, slot, v.size() ? v.size() : 1);
  for (size_t i = 0; i < v.size(); i++) (*slot)[i] = v[i];
}

inline void define(VPR_context *ctx, const AppDef &d) {
  ASSERT_EQ(VPR_init_problem(ctx, d.n, d.objGoal, 0, d.xLo.data(), d.xUp.data(), d.m,
                             d.cTypes.data(), d.cLo.data(), d.cUp.data(), (int)d.jacVars.size(),
                             d.jacVars.data(), d.jacCons.data(), (int)d.hessRows.size(),
                             d.hessRows.data(), d.hessCols.data(), d.x0.data(), nullptr),
            0);
}

// Builds the internal problem and the presolve records of plan (scaling copies included when
// the caller set factors and scale is on).
inline void build(VPR_context *ctx, const Plan &plan) {
  const ProblemData &p = ctx->prob;
  TransformData &t = ctx->tr;
  const int n = p.n, m = p.m;
  std::vector<int> varRemoved(n), varShift(n), conRemoved(m), conShift(m), conSplit(m, 0);
  int shift = 0;
  for (int j = 0; j < n; j++) {
    varRemoved[j] = plan.varReason[j] == 0 ? 0 : (plan.varReason[j] == 1 ? -1 : 1);
    if (plan.varReason[j] == 5) varRemoved[j] = 0;
    shift += varRemoved[j] != 0;
    varShift[j] = shift;
  }
  t.nInternal = n - shift;
  shift = 0;
  int splits = 0;
  for (int i = 0; i < m; i++) {
    conRemoved[i] = plan.conReason[i] == 0 || plan.conReason[i] == 7 ? 0 : 1;
    shift += conRemoved[i];
    conShift[i] = shift;
    conSplit[i] = plan.split.empty() ? 0 : plan.split[i];
    splits += conSplit[i];
  }
  t.splitRowStart = m - shift;
  t.mInternal = t.splitRowStart + splits;
  fillInt(ctx, &t.varRemoved, varRemoved);
  fillInt(ctx, &t.varRemoveReason, plan.varReason);
  fillInt(ctx, &t.varShift, varShift);
  fillInt(ctx, &t.conRemoved, conRemoved);
  fillInt(ctx, &t.conRemoveReason, plan.conReason);
  fillInt(ctx, &t.conShift, conShift);
  fillInt(ctx, &t.conSplit, conSplit);
  std::vector<double> saved(plan.saved), savedUp(plan.saved);
  for (int j = 0; j < n; j++) {
    if (varRemoved[j]) continue;
    saved[j] = plan.keptLo.empty() ? p.xLoBnds[j] : plan.keptLo[j];
    savedUp[j] = plan.keptUp.empty() ? p.xUpBnds[j] : plan.keptUp[j];
  }
  fillDouble(ctx, &t.xLoSaved, saved);
  fillDouble(ctx, &t.xUpSaved, savedUp);
  // Internal variables and rows.
  std::vector<double> xLo, xUp, cLo, cUp, dupLo, dupUp;
  std::vector<int> cType, dupType, internalRow(m, -1), dupRow(m, -1);
  for (int j = 0; j < n; j++)
    if (!varRemoved[j]) xLo.push_back(saved[j]), xUp.push_back(savedUp[j]);
  int dupNext = t.splitRowStart;
  for (int i = 0; i < m; i++) {
    if (conRemoved[i]) continue;
    internalRow[i] = (int)cLo.size();
    const int type = p.cTypes ? p.cTypes[i] : 0;
    if (conSplit[i]) {
      cLo.push_back(p.cLoBnds[i]), cUp.push_back(1e20);
      dupLo.push_back(-1e20), dupUp.push_back(p.cUpBnds[i]), dupType.push_back(type);
      dupRow[i] = dupNext++;
    } else {
      cLo.push_back(p.cLoBnds[i]), cUp.push_back(p.cUpBnds[i]);
    }
    cType.push_back(type);
  }
  cLo.insert(cLo.end(), dupLo.begin(), dupLo.end());
  cUp.insert(cUp.end(), dupUp.begin(), dupUp.end());
  cType.insert(cType.end(), dupType.begin(), dupType.end());
  fillDouble(ctx, &t.xLoInternal, xLo);
  fillDouble(ctx, &t.xUpInternal, xUp);
  fillDouble(ctx, &t.cLoInternal, cLo);
  fillDouble(ctx, &t.cUpInternal, cUp);
  fillInt(ctx, &t.cTypeInternal, cType);
  fillDouble(ctx, &t.xInternal, std::vector<double>(t.nInternal));
  fillDouble(ctx, &t.objGradInternal, std::vector<double>(t.nInternal));
  fillDouble(ctx, &t.hessVectorInternal, std::vector<double>(t.nInternal));
  fillDouble(ctx, &t.cInternal, std::vector<double>(t.mInternal));
  fillDouble(ctx, &t.lambdaInternal, std::vector<double>(t.mInternal + t.nInternal));
  // Jacobian: kept entries in storage order, then the duplicates' entries.
  std::vector<int> jv, jc, dv, dc;
  for (long long k = 0; k < p.nnzJ; k++) {
    const int r = p.jacIndexCons[k], j = p.jacIndexVars[k];
    if (varRemoved[j] || conRemoved[r]) continue;
    jv.push_back(j - varShift[j]), jc.push_back(internalRow[r]);
    if (conSplit[r]) dv.push_back(j - varShift[j]), dc.push_back(dupRow[r]);
  }
  t.splitJacStart = (long long)jv.size();
  jv.insert(jv.end(), dv.begin(), dv.end());
  jc.insert(jc.end(), dc.begin(), dc.end());
  t.nnzJInternal = (long long)jv.size();
  fillInt(ctx, &t.jacIndexVarsInternal, jv);
  fillInt(ctx, &t.jacIndexConsInternal, jc);
  fillDouble(ctx, &t.jacInternal, std::vector<double>(jv.size()));
  // Hessian grouped by internal row, kept entries in application order within a row.
  std::vector<long long> rowPtr((size_t)t.nInternal + 1, 0);
  for (long long k = 0; k < p.nnzH; k++) {
    const int r = p.hessIndexRows[k], c = p.hessIndexCols[k];
    if (!varRemoved[r] && !varRemoved[c]) rowPtr[(size_t)(r - varShift[r]) + 1]++;
  }
  for (int r = 0; r < t.nInternal; r++) rowPtr[(size_t)r + 1] += rowPtr[(size_t)r];
  t.nnzHInternal = rowPtr[(size_t)t.nInternal];
  std::vector<int> hr((size_t)t.nnzHInternal), hc((size_t)t.nnzHInternal);
  std::vector<long long> fill(rowPtr.begin(), rowPtr.end() - 1);
  for (long long k = 0; k < p.nnzH; k++) {
    const int r = p.hessIndexRows[k], c = p.hessIndexCols[k];
    if (varRemoved[r] || varRemoved[c]) continue;
    const long long pos = fill[(size_t)(r - varShift[r])]++;
    hr[(size_t)pos] = r - varShift[r], hc[(size_t)pos] = c - varShift[c];
  }
  vpr_malloc_typed(ctx, &t.hessRowPtrInternal, rowPtr.size());
  for (size_t r = 0; r < rowPtr.size(); r++) t.hessRowPtrInternal[r] = rowPtr[r];
  fillInt(ctx, &t.hessIndexRowsInternal, hr);
  fillInt(ctx, &t.hessIndexColsInternal, hc);
  fillDouble(ctx, &t.hessInternal, std::vector<double>((size_t)t.nnzHInternal + 1));
  // Row-wise copy of the application Jacobian and the substitution records.
  t.hasSubstitutedVars = 1;
  std::vector<int> count(m, 0);
  for (long long k = 0; k < p.nnzJ; k++) count[p.jacIndexCons[k]]++;
  vpr_malloc_typed(ctx, &t.substJacRowPtr, (uint64_t)m + 1);
  t.substJacRowPtr[0] = 0;
  for (int i = 0; i < m; i++) t.substJacRowPtr[i + 1] = t.substJacRowPtr[i] + count[i];
  std::vector<int> vars((size_t)p.nnzJ);
  std::vector<long long> at(t.substJacRowPtr, t.substJacRowPtr + m);
  for (long long k = 0; k < p.nnzJ; k++) vars[(size_t)at[p.jacIndexCons[k]]++] = p.jacIndexVars[k];
  fillInt(ctx, &t.substJacVar, vars);
  fillDouble(ctx, &t.substJacVal, std::vector<double>((size_t)p.nnzJ));
  fillInt(ctx, &t.substJacFill, std::vector<int>(m, 0));
  std::vector<int> sr(plan.substRow);
  std::vector<double> sc(plan.substCoef), so(plan.substObjCoef);
  sr.resize(n, -1), sc.resize(n, 0.0), so.resize(n, 0.0);
  fillInt(ctx, &t.substRow, sr);
  fillDouble(ctx, &t.substCoef, sc);
  fillDouble(ctx, &t.substObjCoef, so);
  t.numPresolveSingletons = 0;
  for (int j = 0; j < n; j++) t.numPresolveSingletons += plan.varReason[j] == 4;
  // Scaling: factors per internal row plus the objective, and the caller's variable factors.
  if (ctx->opt.scale != 0) {
    fillDouble(ctx, &t.scaleFactors, std::vector<double>((size_t)t.mInternal + 1, 1.0));
    std::vector<double> f, c;
    for (int j = 0; j < n; j++) {
      if (varRemoved[j]) continue;
      if (p.xScaleFactors) f.push_back(p.xScaleFactors[j]);
      if (p.xScaleCenters) c.push_back(p.xScaleCenters[j]);
    }
    if (!f.empty()) fillDouble(ctx, &t.xScaleFactorsInternal, f);
    if (!c.empty()) fillDouble(ctx, &t.xScaleCentersInternal, c);
  }
  ctx->scalingDone = 0;
  ctx->presolveDone = 1;
}

}  // namespace test_transform
