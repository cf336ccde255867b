// Entry points of the active-set steps that the main loop calls at fixed points (working set,
// working-set linear systems, multipliers, Cauchy/normal/EQP steps, stop tests, trust-region
// update, crossover start, mixed-integer SQP helpers) and of the LP layer (src/lp/lp_layer.h).
//
// Each entry takes the context and reports through it: 0 means "done, go on"; nonzero means the
// solve is finished with returnCode stored. The mixed-integer SQP helpers run the services of src/mip/misqp.h on the
// loop's state (the point repair on xTrial or slqpX as misqpCheckTrial says; the rescaling
// reports in misqpRescaled whether it changed the matrix).
//
// Test seam: when slqpStandInHook is set, every entry calls it instead, so that tests can script
// the outcomes of steps and drive the main loop through each of its exits (slqpBuiltStep gives
// a hook the library's own behaviour of the steps it does not script). The library never sets
// it.
#pragma once

struct VPR_context;

enum SlqpStep : int {
  // Set-up.
  STEP_slqpTestStop, STEP_crossoverActiveSet, STEP_crossoverDeltaLP, STEP_LPparms,
  STEP_LPsetJacStructure,
  // Iteration.
  STEP_LPinitialize, STEP_LPnoLinPenaltyInit, STEP_LPsetColBounds, STEP_LPsolve,
  STEP_workingset, STEP_violatedSetCompute, STEP_violatedSetDiff, STEP_slqpAUGform,
  STEP_slqpAUGfactor, STEP_slqpKKTform, STEP_computeLambdaAS, STEP_slqpLambdaTransformToPre,
  STEP_slqpNormalStep, STEP_slqpCauchyStep, STEP_EQPsolve, STEP_EQPtruncateStep,
  STEP_EQPlineSearch, STEP_slqpTotalStep, STEP_slqpSOCstep, STEP_slqpLSalpha, STEP_updatedelta,
  STEP_slqpCheckTerminate, STEP_misqpCheckVars, STEP_misqpCheckIncumbent, STEP_misqpPrintIter,
  STEP_misqpGetNormdI, STEP_misqpRescaleB, STEP_misqpRestart,
  STEP_COUNT
};

typedef int SlqpStandInFn(VPR_context *ctx, SlqpStep step);
extern SlqpStandInFn *slqpStandInHook;

// Runs the entry `step`: the hook when set, else the library's behaviour described above.
int slqpLaterStep(VPR_context *ctx, SlqpStep step);
// The library's behaviour of `step`, whatever the hook: a hook that scripts a few steps passes
// the others here.
int slqpBuiltStep(VPR_context *ctx, SlqpStep step);
