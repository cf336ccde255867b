/*
 * vorpex.h -- the public C interface of the Vorpex nonlinear optimization library.
 *
 * One header for both interfaces: the classic interface (VPR_ functions) and the model-building
 * interface (VX_ functions), with the return codes, evaluation request codes, option ids and
 * named option values, and the callback types.
 */
#ifndef VORPEX_H
#define VORPEX_H

#include <stddef.h>

#if defined(VPR_BUILDING_LIBRARY)
#define VPR_API __attribute__((visibility("default")))
#else
#define VPR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A solver instance. Created by VPR_new / VPR_new_puts, released by VPR_free. */
typedef struct VPR_context VPR_context;
typedef VPR_context *VPR_context_ptr;

/* Infinite bounds of the classic interface. */
#define VPR_INFBOUND 1.0e20

/* ------------------------------------------------------------------------------------------ */
/* Return codes.                                                                               */
/* ------------------------------------------------------------------------------------------ */
#define VPR_RC_LOCAL_OPTIMUM                    0
#define VPR_RC_FEASIBLE_DUAL_INEXACT         -100
#define VPR_RC_FEASIBLE_STEP_STALL           -101
#define VPR_RC_FEASIBLE_STUCK                -102
#define VPR_RC_FEASIBLE_OBJECTIVE_STALL      -103
#define VPR_RC_INFEASIBLE_STATIONARY         -200
#define VPR_RC_INFEASIBLE_STEP_STALL         -201
#define VPR_RC_INFEASIBLE_STUCK              -202
#define VPR_RC_MULTISTART_NO_FEASIBLE        -203
#define VPR_RC_CONSTRAINT_BOUNDS_INFEASIBLE  -204
#define VPR_RC_VARIABLE_BOUNDS_INFEASIBLE    -205
#define VPR_RC_UNBOUNDED_OBJECTIVE           -300
#define VPR_RC_ITERATION_LIMIT_FEASIBLE      -400
#define VPR_RC_TIME_LIMIT_FEASIBLE           -401
#define VPR_RC_EVALUATION_LIMIT_FEASIBLE     -402
#define VPR_RC_MIP_SEARCH_COMPLETE_FEASIBLE  -403
#define VPR_RC_MIP_FIRST_INTEGER_POINT       -404
#define VPR_RC_MIP_SUBSOLVE_LIMIT_FEASIBLE   -405
#define VPR_RC_MIP_NODE_LIMIT_FEASIBLE       -406
#define VPR_RC_ITERATION_LIMIT_INFEASIBLE    -410
#define VPR_RC_TIME_LIMIT_INFEASIBLE         -411
#define VPR_RC_EVALUATION_LIMIT_INFEASIBLE   -412
#define VPR_RC_MIP_SEARCH_COMPLETE_INFEASIBLE -413
#define VPR_RC_MIP_SUBSOLVE_LIMIT_INFEASIBLE -415
#define VPR_RC_MIP_NODE_LIMIT_INFEASIBLE     -416
#define VPR_RC_CALLBACK_FAILURE              -500
#define VPR_RC_LP_SOLVER_FAILURE             -501
#define VPR_RC_EVALUATION_FAILURE            -502
#define VPR_RC_MEMORY_EXHAUSTED              -503
#define VPR_RC_USER_STOP                     -504
#define VPR_RC_FILE_OPEN_FAILURE             -505
#define VPR_RC_VARIABLES_OR_OBJECTIVE_INVALID -506
#define VPR_RC_CONSTRAINTS_INVALID           -507
#define VPR_RC_JACOBIAN_INVALID              -508
#define VPR_RC_HESSIAN_INVALID               -509
#define VPR_RC_CONSTRAINT_INDEX_INVALID      -510
#define VPR_RC_JACOBIAN_INDEX_INVALID        -511
#define VPR_RC_HESSIAN_INDEX_INVALID         -512
#define VPR_RC_CONSTRAINT_BOUND_INVALID      -513
#define VPR_RC_VARIABLE_BOUND_INVALID        -514
#define VPR_RC_CALL_NOT_ALLOWED              -515
#define VPR_RC_CONTEXT_INVALID               -516
#define VPR_RC_NULL_ARGUMENT                 -517
#define VPR_RC_OPTION_INVALID                -521
#define VPR_RC_LINEAR_SOLVER_FAILURE         -522
#define VPR_RC_DERIVCHECK_FAILURE            -523
#define VPR_RC_DERIVCHECK_FINISHED           -524
#define VPR_RC_TUNER_TOO_MANY_RUNS           -525
#define VPR_RC_COUNT_INVALID                 -526
#define VPR_RC_VARIABLE_TYPE_INVALID         -527
#define VPR_RC_VARIABLE_INDEX_INVALID        -528
#define VPR_RC_OBJECTIVE_INVALID             -529
#define VPR_RC_RESIDUAL_INVALID              -531
#define VPR_RC_RESIDUAL_INDEX_INVALID        -532
#define VPR_RC_INTERNAL_FAILURE              -600

/* ------------------------------------------------------------------------------------------ */
/* Evaluation request codes passed to the evaluation callbacks (arrays: see VPR_callback).    */
/* ------------------------------------------------------------------------------------------ */
#define VPR_EVALFC          1  /* objective and constraint values */
#define VPR_EVALGA          2  /* objective gradient and constraint Jacobian */
#define VPR_EVALH           3  /* Hessian of the Lagrangian */
#define VPR_NEWPOINT        6  /* a new iterate was accepted (old-style new-point routine) */
#define VPR_EVALHV          7  /* Hessian-vector product */
#define VPR_EVALH_NO_F      8  /* Hessian of the Lagrangian without the objective part */
#define VPR_EVALHV_NO_F     9  /* Hessian-vector product without the objective part */
#define VPR_EVALR          10  /* residuals (model-building callbacks) */
#define VPR_EVALRJ         11  /* residual Jacobian (model-building callbacks) */
#define VPR_EVALFCGA       12  /* values and first derivatives in one call */

/* Objective goal and types, constraint types, variable types. */
#define VPR_OBJGOAL_MINIMIZE   0
#define VPR_OBJGOAL_MAXIMIZE   1
#define VPR_OBJTYPE_CONSTANT  -1
#define VPR_OBJTYPE_GENERAL    0
#define VPR_OBJTYPE_LINEAR     1
#define VPR_OBJTYPE_QUADRATIC  2
#define VPR_CONTYPE_GENERAL    0
#define VPR_CONTYPE_LINEAR     1
#define VPR_CONTYPE_QUADRATIC  2
#define VPR_VARTYPE_CONTINUOUS 0
#define VPR_VARTYPE_INTEGER    1
#define VPR_VARTYPE_BINARY     2
#define VPR_FNTYPE_UNCERTAIN   0
#define VPR_FNTYPE_CONVEX      1
#define VPR_FNTYPE_NONCONVEX   2
#define VPR_LINEARVAR_NO       0
#define VPR_LINEARVAR_YES      1

/* ------------------------------------------------------------------------------------------ */
/* Options.                                                                                   */
/* ------------------------------------------------------------------------------------------ */
/* Option ids (VPR_set_int_param, VPR_set_double_param, VPR_set_char_param and the getters). */
#define VPR_PARAM_NEWPOINT                     1001
#define VPR_PARAM_HONORBNDS                    1002
#define VPR_PARAM_ALGORITHM                    1003
#define VPR_PARAM_BAR_MURULE                   1004
#define VPR_PARAM_BAR_FEASIBLE                 1006
#define VPR_PARAM_GRADOPT                      1007
#define VPR_PARAM_HESSOPT                      1008
#define VPR_PARAM_BAR_INITPT                   1009
#define VPR_PARAM_ACT_LPSOLVER                 1012
#define VPR_PARAM_CG_MAXIT                     1013
#define VPR_PARAM_MAXIT                        1014
#define VPR_PARAM_OUTLEV                       1015
#define VPR_PARAM_OUTMODE                      1016
#define VPR_PARAM_SCALE                        1017
#define VPR_PARAM_SOC                          1019
#define VPR_PARAM_DELTA                        1020
#define VPR_PARAM_BAR_FEASMODETOL              1021
#define VPR_PARAM_FEASTOL                      1022
#define VPR_PARAM_FEASTOLABS                   1023
#define VPR_PARAM_MAXTIMECPU                   1024
#define VPR_PARAM_BAR_INITMU                   1025
#define VPR_PARAM_OBJRANGE                     1026
#define VPR_PARAM_OPTTOL                       1027
#define VPR_PARAM_OPTTOLABS                    1028
#define VPR_PARAM_LINSOLVER_PIVOTTOL           1029
#define VPR_PARAM_XTOL                         1030
#define VPR_PARAM_DEBUG                        1031
#define VPR_PARAM_MS_ENABLE                    1033
#define VPR_PARAM_MS_MAXSOLVES                 1034
#define VPR_PARAM_MS_MAXBNDRANGE               1035
#define VPR_PARAM_MS_MAXTIME_CPU               1036
#define VPR_PARAM_MS_MAXTIME_REAL              1037
#define VPR_PARAM_LMSIZE                       1038
#define VPR_PARAM_BAR_MAXCROSSIT               1039
#define VPR_PARAM_MAXTIME_REAL                 1040
#define VPR_PARAM_CG_PRECOND                   1041
#define VPR_PARAM_BLASOPTION                   1042
#define VPR_PARAM_BAR_MAXREFACTOR              1043
#define VPR_PARAM_LINESEARCH_MAXTRIALS         1044
#define VPR_PARAM_BLASOPTIONLIB                1045
#define VPR_PARAM_OUTAPPEND                    1046
#define VPR_PARAM_OUTDIR                       1047
#define VPR_PARAM_CPLEXLIBNAME                 1048
#define VPR_PARAM_BAR_PENALTYRULE              1049
#define VPR_PARAM_BAR_PENALTYCONS              1050
#define VPR_PARAM_MS_NUM_TO_SAVE               1051
#define VPR_PARAM_MS_SAVETOL                   1052
#define VPR_PARAM_MS_TERMINATE                 1054
#define VPR_PARAM_MS_STARTPTRANGE              1055
#define VPR_PARAM_INFEASTOL                    1056
#define VPR_PARAM_LINSOLVER                    1057
#define VPR_PARAM_BAR_DIRECTINTERVAL           1058
#define VPR_PARAM_PRESOLVE                     1059
#define VPR_PARAM_PRESOLVE_TOL                 1060
#define VPR_PARAM_BAR_SWITCHRULE               1061
#define VPR_PARAM_HESSIAN_NO_F                 1062
#define VPR_PARAM_MA_TERMINATE                 1063
#define VPR_PARAM_MA_MAXTIME_CPU               1064
#define VPR_PARAM_MA_MAXTIME_REAL              1065
#define VPR_PARAM_MS_SEED                      1066
#define VPR_PARAM_MA_OUTSUB                    1067
#define VPR_PARAM_MS_OUTSUB                    1068
#define VPR_PARAM_PLENORLIBNAME                1069
#define VPR_PARAM_TUNER                        1070
#define VPR_PARAM_TUNER_OPTIONSFILE            1071
#define VPR_PARAM_TUNER_MAXTIME_CPU            1072
#define VPR_PARAM_TUNER_MAXTIME_REAL           1073
#define VPR_PARAM_TUNER_OUTSUB                 1074
#define VPR_PARAM_TUNER_TERMINATE              1075
#define VPR_PARAM_LINSOLVER_OOC                1076
#define VPR_PARAM_BAR_RELAXCONS                1077
#define VPR_PARAM_MS_DETERMINISTIC             1078
#define VPR_PARAM_BAR_REFINEMENT               1079
#define VPR_PARAM_DERIVCHECK                   1080
#define VPR_PARAM_DERIVCHECK_TYPE              1081
#define VPR_PARAM_DERIVCHECK_TOL               1082
#define VPR_PARAM_MAXFEVALS                    1085
#define VPR_PARAM_FSTOPVAL                     1086
#define VPR_PARAM_DATACHECK                    1087
#define VPR_PARAM_DERIVCHECK_TERMINATE         1088
#define VPR_PARAM_BAR_WATCHDOG                 1089
#define VPR_PARAM_FTOL                         1090
#define VPR_PARAM_FTOL_ITERS                   1091
#define VPR_PARAM_ACT_QPALG                    1092
#define VPR_PARAM_BAR_INITPI_MPEC              1093
#define VPR_PARAM_XTOL_ITERS                   1094
#define VPR_PARAM_LINESEARCH                   1095
#define VPR_PARAM_OUT_CSVINFO                  1096
#define VPR_PARAM_INITPENALTY                  1097
#define VPR_PARAM_ACT_LPFEASTOL                1098
#define VPR_PARAM_CG_STOPTOL                   1099
#define VPR_PARAM_RESTARTS                     1100
#define VPR_PARAM_RESTARTS_MAXIT               1101
#define VPR_PARAM_BAR_SLACKBOUNDPUSH           1102
#define VPR_PARAM_CG_PMEM                      1103
#define VPR_PARAM_BAR_SWITCHOBJ                1104
#define VPR_PARAM_OUTNAME                      1105
#define VPR_PARAM_OUT_CSVNAME                  1106
#define VPR_PARAM_ACT_PARAMETRIC               1107
#define VPR_PARAM_ACT_LPDUMPMPS                1108
#define VPR_PARAM_ACT_LPALG                    1109
#define VPR_PARAM_ACT_LPPRESOLVE               1110
#define VPR_PARAM_ACT_LPPENALTY                1111
#define VPR_PARAM_BNDRANGE                     1112
#define VPR_PARAM_BAR_CONIC_ENABLE             1113
#define VPR_PARAM_CONVEX                       1114
#define VPR_PARAM_OUT_HINTS                    1115
#define VPR_PARAM_EVAL_FCGA                    1116
#define VPR_PARAM_MIP_METHOD                   2001
#define VPR_PARAM_MIP_BRANCHRULE               2002
#define VPR_PARAM_MIP_SELECTRULE               2003
#define VPR_PARAM_MIP_INTEGRAL_GAP_ABS         2004
#define VPR_PARAM_MIP_INTEGRAL_GAP_REL         2005
#define VPR_PARAM_MIP_MAXTIMECPU               2006
#define VPR_PARAM_MIP_MAXTIMEREAL              2007
#define VPR_PARAM_MIP_MAXSOLVES                2008
#define VPR_PARAM_MIP_INTEGER_TOL              2009
#define VPR_PARAM_MIP_OUTLEVEL                 2010
#define VPR_PARAM_MIP_OUTINTERVAL              2011
#define VPR_PARAM_MIP_OUTSUB                   2012
#define VPR_PARAM_MIP_DEBUG                    2013
#define VPR_PARAM_MIP_IMPLICATIONS             2014
#define VPR_PARAM_MIP_GUB_BRANCH               2015
#define VPR_PARAM_MIP_KNAPSACK                 2016
#define VPR_PARAM_MIP_ROUNDING                 2017
#define VPR_PARAM_MIP_ROOTALG                  2018
#define VPR_PARAM_MIP_LPALG                    2019
#define VPR_PARAM_MIP_TERMINATE                2020
#define VPR_PARAM_MIP_MAXNODES                 2021
#define VPR_PARAM_MIP_HEURISTIC                2022
#define VPR_PARAM_MIP_HEURISTIC_MAXIT          2023
#define VPR_PARAM_MIP_HEURISTIC_MAXTIMECPU     2024
#define VPR_PARAM_MIP_HEURISTIC_MAXTIMEREAL    2025
#define VPR_PARAM_MIP_PSEUDOINIT               2026
#define VPR_PARAM_MIP_STRONG_MAXIT             2027
#define VPR_PARAM_MIP_STRONG_CANDLIM           2028
#define VPR_PARAM_MIP_STRONG_LEVEL             2029
#define VPR_PARAM_MIP_INTVAR_STRATEGY          2030
#define VPR_PARAM_MIP_RELAXABLE                2031
#define VPR_PARAM_MIP_NODEALG                  2032
#define VPR_PARAM_MIP_HEURISTIC_TERMINATE      2033
#define VPR_PARAM_MIP_SELECTDIR                2034
#define VPR_PARAM_MIP_KNAPSACK_TYPES           4002
#define VPR_PARAM_MIP_KNAPSACK_MAXCUTS         4003
#define VPR_PARAM_PAR_NUMTHREADS               3001
#define VPR_PARAM_PAR_CONCURRENT_EVALS         3002
#define VPR_PARAM_PAR_BLASNUMTHREADS           3003
#define VPR_PARAM_PAR_LSNUMTHREADS             3004
#define VPR_PARAM_PAR_MSNUMTHREADS             3005
#define VPR_PARAM_PRESOLVE_DBG                 1053
#define VPR_PARAM_LINSOLVER_INEXACT            1083
#define VPR_PARAM_LINSOLVER_INEXACTTOL         1084
#define VPR_PARAM_SIMPLEX_MAXIT                4001

/* Named option values. */
#define VPR_NEWPOINT_NONE                        0
#define VPR_NEWPOINT_SAVEONE                     1
#define VPR_NEWPOINT_SAVEALL                     2
#define VPR_NEWPOINT_USER                        3
#define VPR_HONORBNDS_NO                         0
#define VPR_HONORBNDS_ALWAYS                     1
#define VPR_HONORBNDS_INITPT                     2
#define VPR_ALGORITHM_AUTO                       0
#define VPR_ALGORITHM_DIRECT                     1
#define VPR_ALGORITHM_CG                         2
#define VPR_ALGORITHM_ACTIVE                     3
#define VPR_ALGORITHM_SQP                        4
#define VPR_ALGORITHM_MULTI                      5
#define VPR_BAR_MURULE_AUTO                      0
#define VPR_BAR_MURULE_MONOTONE                  1
#define VPR_BAR_MURULE_ADAPTIVE                  2
#define VPR_BAR_MURULE_PROBING                   3
#define VPR_BAR_MURULE_DAMPMPC                   4
#define VPR_BAR_MURULE_FULLMPC                   5
#define VPR_BAR_MURULE_QUALITY                   6
#define VPR_BAR_FEASIBLE_NO                      0
#define VPR_BAR_FEASIBLE_STAY                    1
#define VPR_BAR_FEASIBLE_GET                     2
#define VPR_BAR_FEASIBLE_GET_STAY                3
#define VPR_GRADOPT_EXACT                        1
#define VPR_GRADOPT_FORWARD                      2
#define VPR_GRADOPT_CENTRAL                      3
#define VPR_GRADOPT_USER_FORWARD                 4
#define VPR_GRADOPT_USER_CENTRAL                 5
#define VPR_HESSOPT_EXACT                        1
#define VPR_HESSOPT_BFGS                         2
#define VPR_HESSOPT_SR1                          3
#define VPR_HESSOPT_PRODUCT_FINDIFF              4
#define VPR_HESSOPT_PRODUCT                      5
#define VPR_HESSOPT_LBFGS                        6
#define VPR_HESSOPT_GAUSS_NEWTON                 7
#define VPR_BAR_INITPT_AUTO                      0
#define VPR_BAR_INITPT_CONVEX                    1
#define VPR_BAR_INITPT_NEARBND                   2
#define VPR_BAR_INITPT_CENTRAL                   3
#define VPR_ACT_LPSOLVER_INTERNAL                1
#define VPR_ACT_LPSOLVER_CPLEX                   2
#define VPR_ACT_LPSOLVER_PLENOR                  3
#define VPR_OUTLEV_NONE                          0
#define VPR_OUTLEV_SUMMARY                       1
#define VPR_OUTLEV_ITER_10                       2
#define VPR_OUTLEV_ITER                          3
#define VPR_OUTLEV_ITER_VERBOSE                  4
#define VPR_OUTLEV_ITER_X                        5
#define VPR_OUTLEV_ALL                           6
#define VPR_OUTMODE_SCREEN                       0
#define VPR_OUTMODE_FILE                         1
#define VPR_OUTMODE_BOTH                         2
#define VPR_SCALE_NO                             0
#define VPR_SCALE_USER_INTERNAL                  1
#define VPR_SCALE_USER_NONE                      2
#define VPR_SCALE_INTERNAL                       3
#define VPR_SOC_NO                               0
#define VPR_SOC_MAYBE                            1
#define VPR_SOC_YES                              2
#define VPR_DEBUG_NONE                           0
#define VPR_DEBUG_PROBLEM                        1
#define VPR_DEBUG_EXECUTION                      2
#define VPR_MS_ENABLE_NO                         0
#define VPR_MS_ENABLE_YES                        1
#define VPR_CG_PRECOND_NONE                      0
#define VPR_CG_PRECOND_CHOL                      1
#define VPR_BLASOPTION_VORPEX                    0
#define VPR_BLASOPTION_INTEL                     1
#define VPR_BLASOPTION_DYNAMIC                   2
#define VPR_OUTAPPEND_NO                         0
#define VPR_OUTAPPEND_YES                        1
#define VPR_BAR_PENALTYRULE_AUTO                 0
#define VPR_BAR_PENALTYRULE_SINGLE               1
#define VPR_BAR_PENALTYRULE_FLEX                 2
#define VPR_BAR_PENALTYCONS_AUTO                 0
#define VPR_BAR_PENALTYCONS_NONE                 1
#define VPR_BAR_PENALTYCONS_ALL                  2
#define VPR_BAR_PENALTYCONS_EQUALITIES           3
#define VPR_MS_TERMINATE_MAXSOLVES               0
#define VPR_MS_TERMINATE_OPTIMAL                 1
#define VPR_MS_TERMINATE_FEASIBLE                2
#define VPR_MS_TERMINATE_ANY                     3
#define VPR_LINSOLVER_AUTO                       0
#define VPR_LINSOLVER_INTERNAL                   1
#define VPR_LINSOLVER_HYBRID                     2
#define VPR_LINSOLVER_QR                         3
#define VPR_LINSOLVER_MA27                       4
#define VPR_LINSOLVER_MA57                       5
#define VPR_LINSOLVER_MKLPARDISO                 6
#define VPR_LINSOLVER_MA97                       7
#define VPR_LINSOLVER_MA86                       8
#define VPR_PRESOLVE_NONE                        0
#define VPR_PRESOLVE_BASIC                       1
#define VPR_BAR_SWITCHRULE_AUTO                  0
#define VPR_BAR_SWITCHRULE_NEVER                 1
#define VPR_BAR_SWITCHRULE_MODERATE              2
#define VPR_BAR_SWITCHRULE_AGGRESSIVE            3
#define VPR_HESSIAN_NO_F_FORBID                  0
#define VPR_HESSIAN_NO_F_ALLOW                   1
#define VPR_MA_TERMINATE_ALL                     0
#define VPR_MA_TERMINATE_OPTIMAL                 1
#define VPR_MA_TERMINATE_FEASIBLE                2
#define VPR_MA_TERMINATE_ANY                     3
#define VPR_TUNER_OFF                            0
#define VPR_TUNER_ON                             1
#define VPR_TUNER_TERMINATE_ALL                  0
#define VPR_TUNER_TERMINATE_OPTIMAL              1
#define VPR_TUNER_TERMINATE_FEASIBLE             2
#define VPR_TUNER_TERMINATE_ANY                  3
#define VPR_LINSOLVER_OOC_NO                     0
#define VPR_LINSOLVER_OOC_MAYBE                  1
#define VPR_LINSOLVER_OOC_YES                    2
#define VPR_BAR_RELAXCONS_NONE                   0
#define VPR_BAR_RELAXCONS_EQS                    1
#define VPR_BAR_RELAXCONS_INEQS                  2
#define VPR_BAR_RELAXCONS_ALL                    3
#define VPR_MS_DETERMINISTIC_NO                  0
#define VPR_MS_DETERMINISTIC_YES                 1
#define VPR_BAR_REFINEMENT_NO                    0
#define VPR_BAR_REFINEMENT_YES                   1
#define VPR_DERIVCHECK_NONE                      0
#define VPR_DERIVCHECK_FIRST                     1
#define VPR_DERIVCHECK_SECOND                    2
#define VPR_DERIVCHECK_ALL                       3
#define VPR_DERIVCHECK_TYPE_FORWARD              1
#define VPR_DERIVCHECK_TYPE_CENTRAL              2
#define VPR_DATACHECK_NO                         0
#define VPR_DATACHECK_YES                        1
#define VPR_DERIVCHECK_TERMINATE_ERROR           1
#define VPR_DERIVCHECK_TERMINATE_ALWAYS          2
#define VPR_BAR_WATCHDOG_NO                      0
#define VPR_BAR_WATCHDOG_YES                     1
#define VPR_ACT_QPALG_AUTO                       0
#define VPR_ACT_QPALG_DIRECT                     1
#define VPR_ACT_QPALG_CG                         2
#define VPR_ACT_QPALG_ACTIVE                     3
#define VPR_ACT_QPALG_MULTI                      5
#define VPR_LINESEARCH_AUTO                      0
#define VPR_LINESEARCH_BACKTRACK                 1
#define VPR_LINESEARCH_INTERPOLATE               2
#define VPR_OUT_CSVINFO_NO                       0
#define VPR_OUT_CSVINFO_YES                      1
#define VPR_BAR_SWITCHOBJ_NONE                   0
#define VPR_BAR_SWITCHOBJ_SCALARPROX             1
#define VPR_BAR_SWITCHOBJ_DIAGPROX               2
#define VPR_ACT_PARAMETRIC_NO                    0
#define VPR_ACT_PARAMETRIC_MAYBE                 1
#define VPR_ACT_PARAMETRIC_YES                   2
#define VPR_ACT_LPDUMPMPS_NO                     0
#define VPR_ACT_LPDUMPMPS_YES                    1
#define VPR_ACT_LPALG_DEFAULT                    0
#define VPR_ACT_LPALG_PRIMAL                     1
#define VPR_ACT_LPALG_DUAL                       2
#define VPR_ACT_LPALG_BARRIER                    3
#define VPR_ACT_LPPRESOLVE_OFF                   0
#define VPR_ACT_LPPRESOLVE_ON                    1
#define VPR_ACT_LPPENALTY_AUTO                   0
#define VPR_ACT_LPPENALTY_ALL                    1
#define VPR_ACT_LPPENALTY_NONLINEAR              2
#define VPR_ACT_LPPENALTY_DYNAMIC                3
#define VPR_BAR_CONIC_ENABLE_NONE                0
#define VPR_BAR_CONIC_ENABLE_SOC                 1
#define VPR_CONVEX_AUTO                          0
#define VPR_CONVEX_YES                           1
#define VPR_OUT_HINTS_NO                         0
#define VPR_OUT_HINTS_YES                        1
#define VPR_EVAL_FCGA_NO                         0
#define VPR_EVAL_FCGA_YES                        1
#define VPR_MIP_METHOD_AUTO                      0
#define VPR_MIP_METHOD_BB                        1
#define VPR_MIP_METHOD_HQG                       2
#define VPR_MIP_METHOD_MISQP                     3
#define VPR_MIP_BRANCHRULE_AUTO                  0
#define VPR_MIP_BRANCHRULE_MOST_FRAC             1
#define VPR_MIP_BRANCHRULE_PSEUDOCOST            2
#define VPR_MIP_BRANCHRULE_STRONG                3
#define VPR_MIP_SELECTRULE_AUTO                  0
#define VPR_MIP_SELECTRULE_DEPTH_FIRST           1
#define VPR_MIP_SELECTRULE_BEST_BOUND            2
#define VPR_MIP_SELECTRULE_COMBO_1               3
#define VPR_MIP_OUTLEVEL_NONE                    0
#define VPR_MIP_OUTLEVEL_ITERS                   1
#define VPR_MIP_OUTLEVEL_ITERSTIME               2
#define VPR_MIP_OUTLEVEL_ROOT                    3
#define VPR_MIP_DEBUG_NONE                       0
#define VPR_MIP_DEBUG_ALL                        1
#define VPR_MIP_IMPLICATIONS_NO                  0
#define VPR_MIP_IMPLICATIONS_YES                 1
#define VPR_MIP_GUB_BRANCH_NO                    0
#define VPR_MIP_GUB_BRANCH_YES                   1
#define VPR_MIP_KNAPSACK_NONE                    0
#define VPR_MIP_KNAPSACK_INEQS                   1
#define VPR_MIP_KNAPSACK_INEQS_EQS               2
#define VPR_MIP_ROUNDING_AUTO                    0
#define VPR_MIP_ROUNDING_NONE                    1
#define VPR_MIP_ROUNDING_HEUR_ONLY               2
#define VPR_MIP_ROUNDING_NLP_SOMETIMES           3
#define VPR_MIP_ROUNDING_NLP_ALWAYS              4
#define VPR_MIP_ROOTALG_AUTO                     0
#define VPR_MIP_ROOTALG_DIRECT                   1
#define VPR_MIP_ROOTALG_CG                       2
#define VPR_MIP_ROOTALG_ACTIVE                   3
#define VPR_MIP_ROOTALG_SQP                      4
#define VPR_MIP_ROOTALG_MULTI                    5
#define VPR_MIP_LPALG_AUTO                       0
#define VPR_MIP_LPALG_DIRECT                     1
#define VPR_MIP_LPALG_CG                         2
#define VPR_MIP_LPALG_ACTIVE                     3
#define VPR_MIP_LPALG_SQP                        4
#define VPR_MIP_LPALG_MULTI                      5
#define VPR_MIP_TERMINATE_OPTIMAL                0
#define VPR_MIP_TERMINATE_FEASIBLE               1
#define VPR_MIP_HEURISTIC_AUTO                   0
#define VPR_MIP_HEURISTIC_NONE                   1
#define VPR_MIP_HEURISTIC_FEASPUMP               2
#define VPR_MIP_HEURISTIC_MPEC                   3
#define VPR_MIP_PSEUDOINIT_AUTO                  0
#define VPR_MIP_PSEUDOINIT_AVE                   1
#define VPR_MIP_PSEUDOINIT_STRONG                2
#define VPR_MIP_INTVAR_STRATEGY_NONE             0
#define VPR_MIP_INTVAR_STRATEGY_RELAX            1
#define VPR_MIP_INTVAR_STRATEGY_MPEC             2
#define VPR_MIP_RELAXABLE_NONE                   0
#define VPR_MIP_RELAXABLE_ALL                    1
#define VPR_MIP_NODEALG_AUTO                     0
#define VPR_MIP_NODEALG_DIRECT                   1
#define VPR_MIP_NODEALG_CG                       2
#define VPR_MIP_NODEALG_ACTIVE                   3
#define VPR_MIP_NODEALG_SQP                      4
#define VPR_MIP_NODEALG_MULTI                    5
#define VPR_MIP_HEURISTIC_TERMINATE_FEASIBLE     1
#define VPR_MIP_HEURISTIC_TERMINATE_LIMIT        2
#define VPR_MIP_SELECTDIR_DOWN                   0
#define VPR_MIP_SELECTDIR_UP                     1
#define VPR_PAR_CONCURRENT_EVALS_NO              0
#define VPR_PAR_CONCURRENT_EVALS_YES             1

/* ------------------------------------------------------------------------------------------ */
/* Callback types.                                                                            */
/* ------------------------------------------------------------------------------------------ */

/* Output routine: receives every text the library writes for this context (NUL-terminated, at
 * most 1024 characters per call; nothing then goes to the screen or the log file). userParams
 * is the pointer given to VPR_new_puts; once VPR_solve has been called it is the userParams
 * given to the latest VPR_solve, for the solve's own output and for every text after it. The
 * library passes the routine's return value back to its own print call and does not act on it:
 * return the number of characters written (or 0). */
typedef int VPR_puts(const char *str, void *userParams);

/* Classic evaluation routine, one signature for function, gradient and Hessian requests
 * (registered with VPR_set_func_callback, VPR_set_grad_callback, VPR_set_hess_callback).
 *
 * Sizes and indices: n variables, m constraints, nnzJ and nnzH as given to VPR_init_problem.
 * Every index is 0-based. x has n entries, c m, objGrad n, jac nnzJ (in the order of the
 * definition's Jacobian pattern), hessian nnzH (upper triangle, in the order of the
 * definition's Hessian pattern), hessVector n; lambda[i] is the multiplier of constraint i
 * (i < m). x and lambda are read-only.
 *
 * Arrays by evalRequestCode (the others are NULL or must not be touched):
 *   VPR_EVALFC       read x; write *obj and c[0..m-1]. lambda, hessian, hessVector are NULL.
 *   VPR_EVALGA       read x; write objGrad[0..n-1] and jac[0..nnzJ-1]. lambda, hessian,
 *                    hessVector are NULL.
 *   VPR_EVALH        read x and lambda; write hessian[0..nnzH-1], the Hessian of the Lagrangian
 *                    sigma*f(x) + sum_i lambda[i]*c_i(x) with sigma = 1.
 *   VPR_EVALH_NO_F   the same with sigma = 0 (constraint part only).
 *   VPR_EVALHV       read x, lambda and the vector v in hessVector[0..n-1]; overwrite
 *                    hessVector with H v (sigma = 1). Used with hessopt product.
 *   VPR_EVALHV_NO_F  the same with sigma = 0.
 * A routine registered for several kinds tells them apart by evalRequestCode.
 *
 * Return value:
 *   0 (or any value >= 0)        success.
 *   VPR_RC_EVALUATION_FAILURE    the functions cannot be evaluated at this x. From a function
 *                                evaluation (VPR_EVALFC) the solver shortens its step and goes
 *                                on (a NaN or infinite obj or c counts the same); from a
 *                                derivative request the solve ends with this code.
 *   VPR_RC_USER_STOP             stop: from a function evaluation the solve ends with
 *                                VPR_RC_USER_STOP; from a derivative request it ends with
 *                                VPR_RC_CALLBACK_FAILURE.
 *   any other negative value     failure: the solve prints the value and ends with
 *                                VPR_RC_CALLBACK_FAILURE.
 *
 * Concurrency: with finite-difference gradients (gradopt forward or central) the function
 * routine is called from several threads at once (the OpenMP threads of the solving thread,
 * par_numthreads), each thread with its own x, obj and c, unless par_concurrent_evals is
 * VPR_PAR_CONCURRENT_EVALS_NO, which makes the library call the routines one at a time. The
 * parallel drivers (multistart, the multi-algorithm run, the tuner) likewise evaluate from
 * several threads. A routine must therefore not keep mutable state of its own without a lock,
 * userParams included. The getters may be called from inside a routine; the per-item setters
 * refuse there with VPR_RC_CALL_NOT_ALLOWED. */
typedef int VPR_callback(const int evalRequestCode, const int n, const int m, const int nnzJ,
                         const int nnzH, const double *const x, const double *const lambda,
                         double *const obj, double *const c, double *const objGrad,
                         double *const jac, double *const hessian, double *const hessVector,
                         void *userParams);
/* The same with 64-bit nonzero counts nnzJ and nnzH. */
typedef int VPR_callback64(const int evalRequestCode, const int n, const int m,
                           const long long nnzJ, const long long nnzH, const double *const x,
                           const double *const lambda, double *const obj, double *const c,
                           double *const objGrad, double *const jac, double *const hessian,
                           double *const hessVector, void *userParams);

/* New-point routine: called after each accepted iterate (option newpoint user) with the
 * iterate's x (n), lambda (m + n), objective, c (m), objGrad (n) and jac (nnzJ); all read-only.
 * A value >= 0 goes on; VPR_RC_USER_STOP ends the solve with that code, any other negative
 * value with VPR_RC_CALLBACK_FAILURE. */
typedef int VPR_newpt_callback(VPR_context_ptr ctx, const int n, const int m, const int nnzJ,
                               const double *const x, const double *const lambda,
                               const double obj, const double *const c,
                               const double *const objGrad, const double *const jac,
                               void *userParams);
typedef int VPR_newpt_callback64(VPR_context_ptr ctx, const int n, const int m,
                                 const long long nnzJ, const double *const x,
                                 const double *const lambda, const double obj,
                                 const double *const c, const double *const objGrad,
                                 const double *const jac, void *userParams);

/* Least-squares residual and residual-Jacobian routines (vector form): read x (n); the residual
 * routine writes rsd (numRes) and gets jac NULL, the Jacobian routine writes jac (nnzJ, in the
 * order of the definition's residual-Jacobian pattern, 0-based). Return values and concurrency
 * as for VPR_callback. */
typedef int VPR_lsq_res_callback(const int n, const int numRes, const int nnzJ,
                                 const double *const x, double *const rsd, double *const jac,
                                 void *userParams);
typedef int VPR_lsq_res_callback64(const int n, const int numRes, const long long nnzJ,
                                   const double *const x, double *const rsd, double *const jac,
                                   void *userParams);
/* Least-squares routines called once per residual i. */
typedef int VPR_lsq_res_callback_nvec(const int evalRequestCode, const int n, const int numRes,
                                      const int nnzJ, const double *const x, double *const rsd,
                                      double *const jac, const int i, double *const scratch,
                                      void *userParams);

/* ------------------------------------------------------------------------------------------ */
/* Context life cycle and release.                                                            */
/* ------------------------------------------------------------------------------------------ */
VPR_API VPR_context_ptr VPR_new(void);
VPR_API VPR_context_ptr VPR_new_puts(VPR_puts *fnPtr, void *userParams);
VPR_API VPR_context_ptr VPR_new_puts_subproblem(VPR_puts *fnPtr, void *userParams, int kind);
VPR_API int VPR_free(VPR_context_ptr *ctx);
VPR_API void VPR_get_release(const int len, char *const release);

/* ------------------------------------------------------------------------------------------ */
/* Options by id.                                                                             */
/* ------------------------------------------------------------------------------------------ */
VPR_API int VPR_reset_params_to_defaults(VPR_context_ptr ctx);
VPR_API int VPR_set_int_param(VPR_context_ptr ctx, const int param_id, const int value);
VPR_API int VPR_set_double_param(VPR_context_ptr ctx, const int param_id, const double value);
VPR_API int VPR_set_char_param(VPR_context_ptr ctx, const int param_id, const char *const value);
VPR_API int VPR_get_int_param(VPR_context_ptr ctx, const int param_id, int *const value);
VPR_API int VPR_get_double_param(VPR_context_ptr ctx, const int param_id, double *const value);
VPR_API int VPR_get_param_name(VPR_context_ptr ctx, const int param_id, char *const param_name,
                               const size_t output_size);
VPR_API int VPR_get_param_doc(VPR_context_ptr ctx, const int param_id, char *const description,
                              const size_t output_size);
VPR_API int VPR_get_param_type(VPR_context_ptr ctx, const int param_id, int *const param_type);
VPR_API int VPR_get_num_param_values(VPR_context_ptr ctx, const int param_id,
                                     int *const num_param_values);
VPR_API int VPR_get_param_value_doc(VPR_context_ptr ctx, const int param_id, const int value_id,
                                    char *const param_value_string, const size_t output_size);

/* Tuner options file (also loaded by setting the option tuner_optionsfile). */
VPR_API int VPR_load_tuner_file(VPR_context_ptr ctx, const char *const filename);

/* ------------------------------------------------------------------------------------------ */
/* Options by name, options files, tuner file.                                                */
/* ------------------------------------------------------------------------------------------ */
/* Lookup by name. Names ignore letter case; a retired name prints a warning naming its successor
 * and gives -516. NULL names or result pointers give -517. */
VPR_API int VPR_get_param_id(VPR_context_ptr ctx, const char *const name, int *const param_id);
VPR_API int VPR_get_int_param_by_name(VPR_context_ptr ctx, const char *const name,
                                      int *const value);
VPR_API int VPR_get_double_param_by_name(VPR_context_ptr ctx, const char *const name,
                                         double *const value);
VPR_API int VPR_set_double_param_by_name(VPR_context_ptr ctx, const char *const name,
                                         const double value);
/* Setters that interpret a text (or a number) as an options-file line would: 0 on success,
 * 1 on any failure (unknown name, bad value, NULL name or text). */
VPR_API int VPR_set_char_param_by_name(VPR_context_ptr ctx, const char *const name,
                                       const char *const value);
VPR_API int VPR_set_int_param_by_name(VPR_context_ptr ctx, const char *const name,
                                      const int value);
/* Routes a numeric value by name to the integer or the double setter; an integer option refuses
 * a value that is NaN or outside the int range (-521). */
VPR_API int VPR_set_param_by_name(VPR_context_ptr ctx, const char *const name,
                                  const double value);

/* Options files: read one into the context, or write every option with its documentation. */
VPR_API int VPR_load_param_file(VPR_context_ptr ctx, const char *const filename);
VPR_API int VPR_save_param_file(VPR_context_ptr ctx, const char *const filename);



/* ------------------------------------------------------------------------------------------ */
/* Problem definition.                                                                        */
/* ------------------------------------------------------------------------------------------ */
/* Defines the problem once per context: sizes, objective goal and type, variable bounds,
 * constraint types and bounds, the Jacobian pattern (nnzJ entries of (constraint, variable))
 * and the upper-triangular Hessian pattern (row <= column). Bounds of magnitude VPR_INFBOUND
 * are infinite; a NULL bound array means all infinite. NULL start values mean zeros. */
VPR_API int VPR_init_problem(VPR_context_ptr ctx, const int n, const int objGoal,
                             const int objType, const double *const xLoBnds,
                             const double *const xUpBnds, const int m, const int *const cType,
                             const double *const cLoBnds, const double *const cUpBnds,
                             const int nnzJ, const int *const jacIndexVars,
                             const int *const jacIndexCons, const int nnzH,
                             const int *const hessIndexRows, const int *const hessIndexCols,
                             const double *const xInitial, const double *const lambdaInitial);
/* The same with 64-bit nonzero counts. */
VPR_API int VPR_init_problem64(VPR_context_ptr ctx, const int n, const int objGoal,
                               const int objType, const double *const xLoBnds,
                               const double *const xUpBnds, const int m, const int *const cType,
                               const double *const cLoBnds, const double *const cUpBnds,
                               const long long nnzJ, const int *const jacIndexVars,
                               const int *const jacIndexCons, const long long nnzH,
                               const int *const hessIndexRows, const int *const hessIndexCols,
                               const double *const xInitial, const double *const lambdaInitial);
/* Least squares: minimize the sum of squares of rsdN residuals of n variables. The residual
 * Jacobian has nnzJ entries (variable, residual); nnzJ 0 or a NULL index array means dense.
 * The sixth argument is accepted and ignored. */
VPR_API int VPR_lsq_init_problem(VPR_context_ptr ctx, const int n, const double *const xLoBnds,
                                 const double *const xUpBnds, const int rsdN,
                                 const void *const ignored, const int nnzJ,
                                 const int *const jacIndexVars, const int *const jacIndexRsds,
                                 const double *const xInitial,
                                 const double *const lambdaInitial);
VPR_API int VPR_lsq_init_problem64(VPR_context_ptr ctx, const int n,
                                   const double *const xLoBnds, const double *const xUpBnds,
                                   const int rsdN, const void *const ignored,
                                   const long long nnzJ, const int *const jacIndexVars,
                                   const int *const jacIndexRsds, const double *const xInitial,
                                   const double *const lambdaInitial);
/* Replaces the variable bounds of a defined problem and re-arms the context for another solve
 * (NULL arrays: all -VPR_INFBOUND, respectively +VPR_INFBOUND). */
VPR_API int VPR_chgvarbnds(VPR_context_ptr ctx, const double *const xLoBnds,
                           const double *const xUpBnds);



/* ------------------------------------------------------------------------------------------ */
/* Callback registration, per-item setters and getters.                                       */
/* ------------------------------------------------------------------------------------------ */
/* Multistart initial-point routine: overwrite x with the start point of solve nSolveNumber. */
typedef int VPR_ms_initpt_callback(const int nSolveNumber, const int n, const int m,
                                   const double *const xLoBnds, const double *const xUpBnds,
                                   double *const x, double *const lambda,
                                   void *const userParams);

/* Evaluation routines. A NULL routine clears the slot. */
VPR_API int VPR_set_func_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr);
VPR_API int VPR_set_func_callback64(VPR_context_ptr ctx, VPR_callback64 *const fnPtr);
VPR_API int VPR_set_grad_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr);
VPR_API int VPR_set_grad_callback64(VPR_context_ptr ctx, VPR_callback64 *const fnPtr);
VPR_API int VPR_set_hess_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr);
VPR_API int VPR_set_hess_callback64(VPR_context_ptr ctx, VPR_callback64 *const fnPtr);
VPR_API int VPR_lsq_set_res_callback(VPR_context_ptr ctx, VPR_lsq_res_callback *const fnPtr);
VPR_API int VPR_lsq_set_res_callback64(VPR_context_ptr ctx, VPR_lsq_res_callback64 *const fnPtr);
VPR_API int VPR_lsq_set_jac_callback(VPR_context_ptr ctx, VPR_lsq_res_callback *const fnPtr);
VPR_API int VPR_lsq_set_jac_callback64(VPR_context_ptr ctx, VPR_lsq_res_callback64 *const fnPtr);
VPR_API int VPR_lsq_set_res_callback_nvec(VPR_context_ptr ctx,
                                          VPR_lsq_res_callback_nvec *const fnPtr);
VPR_API int VPR_lsq_set_jac_callback_nvec(VPR_context_ptr ctx,
                                          VPR_lsq_res_callback_nvec *const fnPtr);
/* New-point, node and multistart routines. A NULL routine is ignored (the earlier one stays). */
VPR_API int VPR_set_newpoint_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr);
VPR_API int VPR_set_newpt_callback(VPR_context_ptr ctx, VPR_newpt_callback *const fnPtr);
VPR_API int VPR_set_newpt_callback64(VPR_context_ptr ctx, VPR_newpt_callback64 *const fnPtr);
VPR_API int VPR_set_mip_node_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr);
VPR_API int VPR_set_mip_node_callback64(VPR_context_ptr ctx, VPR_callback64 *const fnPtr);
VPR_API int VPR_set_ms_process_callback(VPR_context_ptr ctx, VPR_callback *const fnPtr);
VPR_API int VPR_set_ms_process_callback64(VPR_context_ptr ctx, VPR_callback64 *const fnPtr);
VPR_API int VPR_set_ms_initpt_callback(VPR_context_ptr ctx, VPR_ms_initpt_callback *const fnPtr);
/* Output routine; NULL sends the output back to the screen and the log file. */
VPR_API int VPR_set_puts_callback(VPR_context_ptr ctx, VPR_puts *const fnPtr);

/* Per-item problem data, after the definition and never while solving. */
VPR_API int VPR_set_honorbnds(VPR_context_ptr ctx, const int *const honorBnds);
VPR_API int VPR_set_linearvars(VPR_context_ptr ctx, const int *const linearVars);
VPR_API int VPR_set_obj_scaling(VPR_context_ptr ctx, const double objScaleFactor);
VPR_API int VPR_set_names(VPR_context_ptr ctx, const char *const objName,
                          char *const xNames[], char *const cNames[]);
VPR_API int VPR_set_con_scalings(VPR_context_ptr ctx, const double *const cScaleFactors,
                                 const double *const ccScaleFactors);
VPR_API int VPR_set_var_scalings(VPR_context_ptr ctx, const double *const xScaleFactors,
                                 const double *const xScaleCenters);
VPR_API int VPR_set_feastols(VPR_context_ptr ctx, const double *const cFeasTols,
                             const double *const xFeasTols, const double *const ccFeasTols);

/* Complementarity pairs x_a >= 0, x_b >= 0, x_a * x_b = 0, declared after the problem
 * definition. A variable belongs to at most one pair. VPR_addcompcons may be called repeatedly;
 * VPR_set_compcons only while no pair exists. A refused call adds no pair. */
VPR_API int VPR_addcompcons(VPR_context_ptr ctx, const int count, const int *const indexList1,
                            const int *const indexList2);
VPR_API int VPR_set_compcons(VPR_context_ptr ctx, const int count, const int *const indexList1,
                             const int *const indexList2);

/* Results and statistics of the last (or the running) solve. */
VPR_API int VPR_get_number_FC_evals(const VPR_context_ptr ctx);
VPR_API int VPR_get_number_GA_evals(const VPR_context_ptr ctx);
VPR_API int VPR_get_number_H_evals(const VPR_context_ptr ctx);
VPR_API int VPR_get_number_HV_evals(const VPR_context_ptr ctx);
VPR_API int VPR_get_number_iters(const VPR_context_ptr ctx);
VPR_API int VPR_get_number_major_iters(const VPR_context_ptr ctx);
VPR_API int VPR_get_number_minor_iters(const VPR_context_ptr ctx);
VPR_API int VPR_get_number_cg_iters(const VPR_context_ptr ctx);
VPR_API double VPR_get_abs_feas_error(const VPR_context_ptr ctx);
VPR_API double VPR_get_rel_feas_error(const VPR_context_ptr ctx);
VPR_API double VPR_get_abs_opt_error(const VPR_context_ptr ctx);
VPR_API double VPR_get_rel_opt_error(const VPR_context_ptr ctx);
/* status and obj must be given; x (n values) and lambda (m + n values) may be NULL. */
VPR_API int VPR_get_solution(const VPR_context_ptr ctx, int *const status, double *const obj,
                             double *const x, double *const lambda);
VPR_API int VPR_get_objgrad_values(const VPR_context_ptr ctx, double *const objGrad);
VPR_API int VPR_get_constraint_values(const VPR_context_ptr ctx, double *const c);
VPR_API int VPR_get_jacobian_values(const VPR_context_ptr ctx, double *const jac);
VPR_API int VPR_lsq_get_jacobian_values(const VPR_context_ptr ctx, double *const jac);
/* Returns 1 when the Hessian option in use keeps no Hessian values. */
VPR_API int VPR_get_hessian_values(const VPR_context_ptr ctx, double *const hess);



/* ------------------------------------------------------------------------------------------ */
/* Derivative checks and finite differences.                                                  */
/* ------------------------------------------------------------------------------------------ */
/* Checks the first derivatives against finite differences (finiteDiffMethod 1 forward, 2 central)
 * outside a solve. With func_callback and grad_callback registered it evaluates through them and
 * returns 0 or a negative code. Otherwise it works by reverse communication: a result of 1 asks
 * for obj and c at x, 2 for objGrad and jac at x; the caller evaluates at the same x array (which
 * the call perturbs and restores) and calls again, until 0 (done) or a negative code. */
VPR_API int VPR_check_first_ders(VPR_context_ptr ctx, double *const x, const int finiteDiffMethod,
                                 const double absThreshold, const double relThreshold,
                                 const int evalStatus, const double obj, const double *const c,
                                 const double *const objGrad, const double *const jac,
                                 void *userParams);
/* Per-variable relative step sizes (n values) of the finite-difference gradients; NULL restores
 * the default steps. A value of 0 or NaN means the default step for that variable. */
VPR_API int VPR_set_findiff_relstepsizes(VPR_context_ptr ctx, const double *const xRelStepSizes);



/* ------------------------------------------------------------------------------------------ */
/* Solve.                                                                                     */
/* ------------------------------------------------------------------------------------------ */
/* Solves the defined problem. x receives the n solution values, lambda the m + n multipliers
 * (constraints first), obj the objective; evalStatus, c, objGrad, jac, hess and hessVector are
 * passed on to the parallel drivers only (read results with the getters). userParams is handed
 * to every evaluation routine of this solve, and from now on also to the output routine
 * (VPR_puts) in place of the constructor's pointer. Returns 0 or a VPR_RC_* code. The interior
 * point methods (algorithms direct and cg, also their automatic choice), the active-set and the
 * SQP algorithm solve continuous problems; with algorithm multi, ms_enable or tuner on, the solve
 * runs the multi-algorithm, multistart or tuner driver over sub-solves of those algorithms.
 * Mixed-integer problems are solved by VPR_mip_solve. */
VPR_API int VPR_solve(VPR_context_ptr ctx, double *const x, double *const lambda,
                      const int evalStatus, double *const obj, double *const c,
                      double *const objGrad, double *const jac, double *const hess,
                      double *const hessVector, void *const userParams);
/* Re-arms a finished context for another solve, from x0 (NULL: the solver generates a start
 * point) and lambda0 (NULL: zero multipliers). */
VPR_API int VPR_restart(VPR_context_ptr ctx, const double *const x0,
                        const double *const lambda0);


/* ------------------------------------------------------------------------------------------ */
/* Mixed-integer problems (classic interface).                                                */
/* ------------------------------------------------------------------------------------------ */
/* Defines a problem with variable types xType (n entries: 0 continuous, 1 integer, 2 binary) and
 * declared convexity objFnType / cFnType; otherwise as VPR_init_problem64. With xType NULL, or
 * without any integer or binary variable, the problem is continuous and VPR_mip_solve hands it
 * to VPR_solve. */
VPR_API int VPR_mip_init_problem64(VPR_context_ptr ctx, const int n, const int objGoal,
                                   const int objType, const int objFnType,
                                   const int *const xType, const double *const xLoBnds,
                                   const double *const xUpBnds, const int m,
                                   const int *const cType, const int *const cFnType,
                                   const double *const cLoBnds, const double *const cUpBnds,
                                   const long long nnzJ, const int *const jacIndexVars,
                                   const int *const jacIndexCons, const long long nnzH,
                                   const int *const hessIndexRows,
                                   const int *const hessIndexCols,
                                   const double *const xInitial,
                                   const double *const lambdaInitial);
VPR_API int VPR_mip_init_problem(VPR_context_ptr ctx, const int n, const int objGoal,
                                 const int objType, const int objFnType, const int *const xType,
                                 const double *const xLoBnds, const double *const xUpBnds,
                                 const int m, const int *const cType, const int *const cFnType,
                                 const double *const cLoBnds, const double *const cUpBnds,
                                 const int nnzJ, const int *const jacIndexVars,
                                 const int *const jacIndexCons, const int nnzH,
                                 const int *const hessIndexRows, const int *const hessIndexCols,
                                 const double *const xInitial,
                                 const double *const lambdaInitial);
/* Branching priorities (n entries; values below 1 and entries of continuous variables are
 * stored as 0); NULL removes them. */
VPR_API int VPR_mip_set_branching_priorities(VPR_context_ptr ctx, const int *const xPriorities);
/* Strategy of one integer variable: 0 none, 1 relax, 2 complementarity (mpec). */
VPR_API int VPR_mip_set_intvar_strategy(VPR_context_ptr ctx, const int xIndex,
                                        const int xStrategy);
/* Solves the mixed-integer problem (arguments as VPR_solve; c, objGrad, jac, hess and
 * hessVector are used only when the problem is continuous and handed to VPR_solve). A second
 * call on a finished solve is refused with VPR_RC_CALL_NOT_ALLOWED (VPR_restart re-arms the
 * context). The search method is chosen by mip_method: branch and bound, the hybrid
 * outer-approximation method or mixed-integer SQP. */
VPR_API int VPR_mip_solve(VPR_context_ptr ctx, double *const x, double *const lambda,
                          const int evalStatus, double *const obj, double *const c,
                          double *const objGrad, double *const jac, double *const hess,
                          double *const hessVector, void *const userParams);
/* Results of the last mixed-integer solve (no lock: callable from user routines). */
VPR_API int VPR_get_mip_num_nodes(const VPR_context_ptr ctx);
VPR_API int VPR_get_mip_num_solves(const VPR_context_ptr ctx);
VPR_API double VPR_get_mip_abs_gap(const VPR_context_ptr ctx);
VPR_API double VPR_get_mip_rel_gap(const VPR_context_ptr ctx);
VPR_API double VPR_get_mip_incumbent_obj(const VPR_context_ptr ctx);
VPR_API double VPR_get_mip_relaxation_bnd(const VPR_context_ptr ctx);
VPR_API double VPR_get_mip_lastnode_obj(const VPR_context_ptr ctx);
/* Copies the incumbent (n values) into x and returns 1; 0 without an incumbent (x untouched). */
VPR_API int VPR_get_mip_incumbent_x(const VPR_context_ptr ctx, double *const x);


/* ------------------------------------------------------------------------------------------ */
/* Model-building interface (VX_ functions).                                                   */
/* ------------------------------------------------------------------------------------------ */
/* (model-building section) */
/* A model is built step by step inside a context made by VX_new: variables, constraints and
 * residuals are appended (indices 0.. in the order of addition) and their attributes set through
 * families of three forms: a plural form (count, index array, values), a singular form (one
 * index, one value) and an _all form (one value per item). Every call returns 0 or a negative
 * VPR_RC_* code; a refused call marks the context unusable (later setters answer -515 without a
 * message) unless its description says otherwise. Bounds of magnitude 1.7976931348623157e308
 * (the largest finite double) mean "no bound". */

#define VX_CCTYPE_VAR          0  /* complementarity of two non-negative variables */
#define VX_HONORBNDS_NO        0
#define VX_HONORBNDS_ALWAYS    1
#define VX_HONORBNDS_INITPT    2

/* An evaluation-callback structure (a handle owned by the model) and what its routines receive.
 * The request is read-only for the routine; the result arrays it is given are zero-filled and
 * compact (in the order of the structure's lists and patterns); a field is NULL unless the
 * request asks for it. */
typedef struct VXCB VXCB;
typedef struct evalRequest {
  int requestCode;      /* 1 f and c, 2 first derivatives, 3 Hessian, 7 Hessian-vector product,
                           8 and 9 the same without the objective, 10 residuals,
                           11 residual Jacobian, 12 f, c and first derivatives */
  int threadId;         /* thread that evaluates (0 outside parallel regions) */
  const double *x;      /* the point, n values */
  const double *lambda; /* multipliers (m + n, constraints first); Hessian requests only */
  const double *sigma;  /* objective factor; Hessian requests only */
  const double *vec;    /* vector to multiply, n values; Hessian-vector requests only */
} evalRequest;
typedef struct evalResult {
  double *obj;        /* 1 value */
  double *c;          /* the structure's constraints */
  double *objGrad;    /* its objective-gradient pattern */
  double *jac;        /* its Jacobian pattern */
  double *hess;       /* its Hessian pattern */
  double *hessVector; /* n values */
  double *rsd;        /* its residuals */
  double *rsdJac;     /* its residual-Jacobian pattern */
} evalResult;
/* Returns 0 (or positive) on success, -502 when the point cannot be evaluated, -504 to stop the
 * solve, any other negative value on failure. */
typedef int VX_eval_callback(VPR_context_ptr ctx, VXCB *cb, const evalRequest *const req,
                             evalResult *const res, void *userParams);
/* New-point, mixed-integer node and multistart process routines: the context, x and the
 * multipliers (m + n). The multistart start-point routine also gets the solve number and
 * overwrites x. */
typedef int VX_user_callback(VPR_context_ptr ctx, const double *const x,
                             const double *const lambda, void *userParams);
typedef int VX_ms_initpt_callback(VPR_context_ptr ctx, const int nSolveNumber, double *const x,
                                  double *const lambda, void *userParams);

/* Life cycle. VX_free takes the address of the handle and clears it. */
VPR_API int VX_new(VPR_context_ptr *const ctx);
VPR_API int VX_free(VPR_context_ptr *const ctx);
/* Output routine and its user pointer (NULL routine: screen and log file). */
VPR_API int VX_set_puts_callback(VPR_context_ptr ctx, VPR_puts *const fnPtr,
                                 void *const userParams);
VPR_API int VX_set_newpt_callback(VPR_context_ptr ctx, VX_user_callback *const fnPtr,
                                  void *const userParams);
VPR_API int VX_set_mip_node_callback(VPR_context_ptr ctx, VX_user_callback *const fnPtr,
                                     void *const userParams);
VPR_API int VX_set_ms_process_callback(VPR_context_ptr ctx, VX_user_callback *const fnPtr,
                                       void *const userParams);
VPR_API int VX_set_ms_initpt_callback(VPR_context_ptr ctx, VX_ms_initpt_callback *const fnPtr,
                                      void *const userParams);

/* Variables. indexVars (may be NULL) receives the new indices. */
VPR_API int VX_add_vars(VPR_context_ptr ctx, const int nV, int *const indexVars);
VPR_API int VX_add_var(VPR_context_ptr ctx, int *const indexVar);
VPR_API int VX_set_var_lobnds(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                              const double *const xLoBnds);
VPR_API int VX_set_var_lobnd(VPR_context_ptr ctx, const int indexVar, const double xLoBnd);
VPR_API int VX_set_var_lobnds_all(VPR_context_ptr ctx, const double *const xLoBnds);
VPR_API int VX_set_var_upbnds(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                              const double *const xUpBnds);
VPR_API int VX_set_var_upbnd(VPR_context_ptr ctx, const int indexVar, const double xUpBnd);
VPR_API int VX_set_var_upbnds_all(VPR_context_ptr ctx, const double *const xUpBnds);
VPR_API int VX_set_var_fxbnds(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                              const double *const xFxBnds);
VPR_API int VX_set_var_fxbnd(VPR_context_ptr ctx, const int indexVar, const double xFxBnd);
VPR_API int VX_set_var_fxbnds_all(VPR_context_ptr ctx, const double *const xFxBnds);
/* Types: 0 continuous, 1 integer, 2 binary. */
VPR_API int VX_set_var_types(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                             const int *const xTypes);
VPR_API int VX_set_var_type(VPR_context_ptr ctx, const int indexVar, const int xType);
VPR_API int VX_set_var_types_all(VPR_context_ptr ctx, const int *const xTypes);
/* Properties: 1 marks a variable that enters the problem linearly, 0 none. */
VPR_API int VX_set_var_properties(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                                  const int *const varProperties);
VPR_API int VX_set_var_property(VPR_context_ptr ctx, const int indexVar,
                                const int varProperty);
VPR_API int VX_set_var_properties_all(VPR_context_ptr ctx, const int *const varProperties);
VPR_API int VX_set_var_names(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                             const char *const *const xNames);
VPR_API int VX_set_var_name(VPR_context_ptr ctx, const int indexVar, const char *const xName);
VPR_API int VX_set_var_names_all(VPR_context_ptr ctx, const char *const *const xNames);
/* Either array may be NULL (not both): factors <= 0 are replaced by 1.0. */
VPR_API int VX_set_var_scalings(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                                const double *const xScaleFactors,
                                const double *const xScaleCenters);
VPR_API int VX_set_var_scaling(VPR_context_ptr ctx, const int indexVar,
                               const double xScaleFactor, const double xScaleCenter);
VPR_API int VX_set_var_scalings_all(VPR_context_ptr ctx, const double *const xScaleFactors,
                                    const double *const xScaleCenters);
VPR_API int VX_set_var_feastols(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                                const double *const xFeasTols);
VPR_API int VX_set_var_feastol(VPR_context_ptr ctx, const int indexVar, const double xFeasTol);
VPR_API int VX_set_var_feastols_all(VPR_context_ptr ctx, const double *const xFeasTols);
VPR_API int VX_set_var_honorbnds(VPR_context_ptr ctx, const int nV, const int *const indexVars,
                                 const int *const honorBnds);
VPR_API int VX_set_var_honorbnd(VPR_context_ptr ctx, const int indexVar, const int honorBnd);
VPR_API int VX_set_var_honorbnds_all(VPR_context_ptr ctx, const int *const honorBnds);
/* Initial values; NaN or infinite values are skipped with a warning. */
VPR_API int VX_set_var_primal_init_values(VPR_context_ptr ctx, const int nV,
                                          const int *const indexVars,
                                          const double *const xInitVals);
VPR_API int VX_set_var_primal_init_value(VPR_context_ptr ctx, const int indexVar,
                                         const double xInitVal);
VPR_API int VX_set_var_primal_init_values_all(VPR_context_ptr ctx,
                                              const double *const xInitVals);
VPR_API int VX_set_var_dual_init_values(VPR_context_ptr ctx, const int nV,
                                        const int *const indexVars,
                                        const double *const lambdaInitVals);
VPR_API int VX_set_var_dual_init_value(VPR_context_ptr ctx, const int indexVar,
                                       const double lambdaInitVal);
VPR_API int VX_set_var_dual_init_values_all(VPR_context_ptr ctx,
                                            const double *const lambdaInitVals);

/* Constraints. indexCons (may be NULL) receives the new indices. */
VPR_API int VX_add_cons(VPR_context_ptr ctx, const int nC, int *const indexCons);
VPR_API int VX_add_con(VPR_context_ptr ctx, int *const indexCon);
VPR_API int VX_set_con_lobnds(VPR_context_ptr ctx, const int nC, const int *const indexCons,
                              const double *const cLoBnds);
VPR_API int VX_set_con_lobnd(VPR_context_ptr ctx, const int indexCon, const double cLoBnd);
VPR_API int VX_set_con_lobnds_all(VPR_context_ptr ctx, const double *const cLoBnds);
VPR_API int VX_set_con_upbnds(VPR_context_ptr ctx, const int nC, const int *const indexCons,
                              const double *const cUpBnds);
VPR_API int VX_set_con_upbnd(VPR_context_ptr ctx, const int indexCon, const double cUpBnd);
VPR_API int VX_set_con_upbnds_all(VPR_context_ptr ctx, const double *const cUpBnds);
VPR_API int VX_set_con_eqbnds(VPR_context_ptr ctx, const int nC, const int *const indexCons,
                              const double *const cEqBnds);
VPR_API int VX_set_con_eqbnd(VPR_context_ptr ctx, const int indexCon, const double cEqBnd);
VPR_API int VX_set_con_eqbnds_all(VPR_context_ptr ctx, const double *const cEqBnds);
/* Properties: bit 1 convex, else bit 2 concave; values 0..127. */
VPR_API int VX_set_con_properties(VPR_context_ptr ctx, const int nC, const int *const indexCons,
                                  const int *const cProperties);
VPR_API int VX_set_con_property(VPR_context_ptr ctx, const int indexCon, const int cProperty);
VPR_API int VX_set_con_properties_all(VPR_context_ptr ctx, const int *const cProperties);
VPR_API int VX_set_con_names(VPR_context_ptr ctx, const int nC, const int *const indexCons,
                             const char *const *const cNames);
VPR_API int VX_set_con_name(VPR_context_ptr ctx, const int indexCon, const char *const cName);
VPR_API int VX_set_con_names_all(VPR_context_ptr ctx, const char *const *const cNames);
VPR_API int VX_set_con_scalings(VPR_context_ptr ctx, const int nC, const int *const indexCons,
                                const double *const cScaleFactors);
VPR_API int VX_set_con_scaling(VPR_context_ptr ctx, const int indexCon,
                               const double cScaleFactor);
VPR_API int VX_set_con_scalings_all(VPR_context_ptr ctx, const double *const cScaleFactors);
VPR_API int VX_set_con_feastols(VPR_context_ptr ctx, const int nC, const int *const indexCons,
                                const double *const cFeasTols);
VPR_API int VX_set_con_feastol(VPR_context_ptr ctx, const int indexCon, const double cFeasTol);
VPR_API int VX_set_con_feastols_all(VPR_context_ptr ctx, const double *const cFeasTols);
VPR_API int VX_set_con_dual_init_values(VPR_context_ptr ctx, const int nC,
                                        const int *const indexCons,
                                        const double *const lambdaInitVals);
VPR_API int VX_set_con_dual_init_value(VPR_context_ptr ctx, const int indexCon,
                                       const double lambdaInitVal);
VPR_API int VX_set_con_dual_init_values_all(VPR_context_ptr ctx,
                                            const double *const lambdaInitVals);
/* Constant terms accumulate over calls. */
VPR_API int VX_add_con_constants(VPR_context_ptr ctx, const int nC, const int *const indexCons,
                                 const double *const constants);
VPR_API int VX_add_con_constant(VPR_context_ptr ctx, const int indexCon, const double constant);
VPR_API int VX_add_con_constants_all(VPR_context_ptr ctx, const double *const constants);

/* Complementarity pairs (declared once): indexComps1[k] complementary to indexComps2[k]. */
VPR_API int VX_set_compcons(VPR_context_ptr ctx, const int nCC, const int *const ccTypes,
                            const int *const indexComps1, const int *const indexComps2);
VPR_API int VX_set_compcon_names(VPR_context_ptr ctx, const int nCC,
                                 const int *const indexCompCons,
                                 const char *const *const ccNames);
VPR_API int VX_set_compcon_name(VPR_context_ptr ctx, const int indexCompCon,
                                const char *const ccName);
VPR_API int VX_set_compcon_names_all(VPR_context_ptr ctx, const char *const *const ccNames);
VPR_API int VX_set_compcon_scalings(VPR_context_ptr ctx, const int nCC,
                                    const int *const indexCompCons,
                                    const double *const ccScaleFactors);
VPR_API int VX_set_compcon_scaling(VPR_context_ptr ctx, const int indexCompCon,
                                   const double ccScaleFactor);
VPR_API int VX_set_compcon_scalings_all(VPR_context_ptr ctx,
                                        const double *const ccScaleFactors);
VPR_API int VX_set_compcon_feastols(VPR_context_ptr ctx, const int nCC,
                                    const int *const indexCompCons,
                                    const double *const ccFeasTols);
VPR_API int VX_set_compcon_feastol(VPR_context_ptr ctx, const int indexCompCon,
                                   const double ccFeasTol);
VPR_API int VX_set_compcon_feastols_all(VPR_context_ptr ctx, const double *const ccFeasTols);

/* Objective attributes. */
VPR_API int VX_set_obj_name(VPR_context_ptr ctx, const char *const objName);
VPR_API int VX_set_obj_scaling(VPR_context_ptr ctx, const double objScaleFactor);
VPR_API int VX_set_obj_goal(VPR_context_ptr ctx, const int objGoal);
VPR_API int VX_set_obj_property(VPR_context_ptr ctx, const int objProperty);
VPR_API int VX_add_obj_constant(VPR_context_ptr ctx, const double constant);

/* Residuals of a least-squares model. */
VPR_API int VX_add_rsds(VPR_context_ptr ctx, const int nR, int *const indexRsds);
VPR_API int VX_add_rsd(VPR_context_ptr ctx, int *const indexRsd);
VPR_API int VX_add_rsd_constants(VPR_context_ptr ctx, const int nR, const int *const indexRsds,
                                 const double *const constants);
VPR_API int VX_add_rsd_constant(VPR_context_ptr ctx, const int indexRsd, const double constant);
VPR_API int VX_add_rsd_constants_all(VPR_context_ptr ctx, const double *const constants);

/* Integer-variable settings (integer and binary variables only). Strategies: -1 use the option
 * mip_intvar_strategy, 0 none, 1 relax, 2 complementarity form. Priorities: 0 none. */
VPR_API int VX_set_mip_intvar_strategies(VPR_context_ptr ctx, const int nV,
                                         const int *const indexVars,
                                         const int *const xStrategies);
VPR_API int VX_set_mip_intvar_strategy(VPR_context_ptr ctx, const int indexVar,
                                       const int xStrategy);
VPR_API int VX_set_mip_intvar_strategies_all(VPR_context_ptr ctx, const int *const xStrategies);
VPR_API int VX_set_mip_branching_priorities(VPR_context_ptr ctx, const int nV,
                                            const int *const indexVars,
                                            const int *const xPriorities);
VPR_API int VX_set_mip_branching_priority(VPR_context_ptr ctx, const int indexVar,
                                          const int xPriority);
VPR_API int VX_set_mip_branching_priorities_all(VPR_context_ptr ctx,
                                                const int *const xPriorities);

/* Linear structure: terms coefs[k] * x[indexVars[k]] of the objective, of constraint
 * indexCons[k] or of residual indexRsds[k]. The _one forms take one constraint or residual. */
VPR_API int VX_add_obj_linear_struct(VPR_context_ptr ctx, const int nnz,
                                     const int *const indexVars, const double *const coefs);
VPR_API int VX_add_con_linear_struct(VPR_context_ptr ctx, const long long nnz,
                                     const int *const indexCons, const int *const indexVars,
                                     const double *const coefs);
VPR_API int VX_add_con_linear_struct_one(VPR_context_ptr ctx, const long long nnz,
                                         const int indexCon, const int *const indexVars,
                                         const double *const coefs);
VPR_API int VX_add_rsd_linear_struct(VPR_context_ptr ctx, const long long nnz,
                                     const int *const indexRsds, const int *const indexVars,
                                     const double *const coefs);
VPR_API int VX_add_rsd_linear_struct_one(VPR_context_ptr ctx, const long long nnz,
                                         const int indexRsd, const int *const indexVars,
                                         const double *const coefs);
/* Quadratic structure: terms coefs[k] * x[indexVars1[k]] * x[indexVars2[k]]; a negative
 * indexVars2[k] makes the term linear in x[indexVars1[k]]. */
VPR_API int VX_add_obj_quadratic_struct(VPR_context_ptr ctx, const long long nnz,
                                        const int *const indexVars1, const int *const indexVars2,
                                        const double *const coefs);
VPR_API int VX_add_con_quadratic_struct(VPR_context_ptr ctx, const long long nnz,
                                        const int *const indexCons, const int *const indexVars1,
                                        const int *const indexVars2, const double *const coefs);
VPR_API int VX_add_con_quadratic_struct_one(VPR_context_ptr ctx, const long long nnz,
                                            const int indexCon, const int *const indexVars1,
                                            const int *const indexVars2,
                                            const double *const coefs);
/* Adds the term ||A x + constants||_2 to constraint indexCon; A is given by the nnz triplets
 * (indexCoords[k], indexVars[k], coefs[k]) with nCoords rows; constants (nCoords values) may be
 * NULL for b = 0. The constraint may carry linear terms and a constant besides, nothing else;
 * with an upper bound u it reads lin(x) + const + ||A x + b||_2 <= u. With nnz 0 the norm of the
 * constants is added to the constraint's constant instead. */
VPR_API int VX_add_con_L2norm(VPR_context_ptr ctx, const int indexCon, const int nCoords,
                              const long long nnz, const int *const indexCoords,
                              const int *const indexVars, const double *const coefs,
                              const double *const constants);
/* Converts the model into the context's problem (first call) and solves it; later calls keep
 * the patterns and take changed values into account. Returns the solve's code. */
VPR_API int VX_solve(VPR_context_ptr ctx);

/* Evaluation-callback structures. The handle is written through cb as soon as the structure
 * exists. nV = -1 means all variables; nnzJ and nnzH = -2 (by rows) or -3 (by columns) mean the
 * dense pattern. */
VPR_API int VX_add_eval_callback(VPR_context_ptr ctx, const int evalObj, const int nC,
                                 const int *const indexCons, VX_eval_callback *const funcCallback,
                                 VXCB **const cb);
VPR_API int VX_add_eval_callback_one(VPR_context_ptr ctx, const int index,
                                     VX_eval_callback *const funcCallback, VXCB **const cb);
VPR_API int VX_add_eval_callback_all(VPR_context_ptr ctx, VX_eval_callback *const funcCallback,
                                     VXCB **const cb);
VPR_API int VX_add_lsq_eval_callback(VPR_context_ptr ctx, const int nR,
                                     const int *const indexRsds,
                                     VX_eval_callback *const rsdCallback, VXCB **const cb);
VPR_API int VX_add_lsq_eval_callback_one(VPR_context_ptr ctx, const int index,
                                         VX_eval_callback *const rsdCallback, VXCB **const cb);
VPR_API int VX_add_lsq_eval_callback_all(VPR_context_ptr ctx,
                                         VX_eval_callback *const rsdCallback, VXCB **const cb);
VPR_API int VX_set_cb_grad(VPR_context_ptr ctx, VXCB *const cb, const int nV,
                           const int *const objGradIndexVars, const long long nnzJ,
                           const int *const jacIndexCons, const int *const jacIndexVars,
                           VX_eval_callback *const gradCallback);
VPR_API int VX_set_cb_hess(VPR_context_ptr ctx, VXCB *const cb, const long long nnzH,
                           const int *const hessIndexVars1, const int *const hessIndexVars2,
                           VX_eval_callback *const hessCallback);
VPR_API int VX_set_cb_rsd_jac(VPR_context_ptr ctx, VXCB *const cb, const long long nnzJ,
                              const int *const jacIndexRsds, const int *const jacIndexVars,
                              VX_eval_callback *const rsdJacCallback);
VPR_API int VX_set_cb_gradopt(VPR_context_ptr ctx, VXCB *const cb, const int gradopt);
VPR_API int VX_set_cb_user_params(VPR_context_ptr ctx, VXCB *const cb, void *const userParams);
VPR_API int VX_set_cb_relstepsizes(VPR_context_ptr ctx, VXCB *const cb, const int nV,
                                   const int *const indexVars,
                                   const double *const xRelStepSizes);
VPR_API int VX_set_cb_relstepsize(VPR_context_ptr ctx, VXCB *const cb, const int indexVar,
                                  const double xRelStepSize);
VPR_API int VX_set_cb_relstepsizes_all(VPR_context_ptr ctx, VXCB *const cb,
                                       const double *const xRelStepSizes);
/* Getters (no lock, no context check): counts of a structure. */
VPR_API int VX_get_cb_number_cons(const VPR_context_ptr ctx, const VXCB *const cb,
                                  int *const nC);
VPR_API int VX_get_cb_number_rsds(const VPR_context_ptr ctx, const VXCB *const cb,
                                  int *const nR);
VPR_API int VX_get_cb_objgrad_nnz(const VPR_context_ptr ctx, const VXCB *const cb,
                                  int *const nnz);
VPR_API int VX_get_cb_jacobian_nnz(const VPR_context_ptr ctx, const VXCB *const cb,
                                   long long *const nnz);
VPR_API int VX_get_cb_rsd_jacobian_nnz(const VPR_context_ptr ctx, const VXCB *const cb,
                                       long long *const nnz);
VPR_API int VX_get_cb_hessian_nnz(const VPR_context_ptr ctx, const VXCB *const cb,
                                  long long *const nnz);

/* Results of the last VX_solve. Every getter checks the context first (-516). The array and
 * indexed getters refuse NULL outputs (-517), bad counts (-526) and indices (-510, -532) with a
 * message, leaving the context usable; before any solve they write nothing and return 0. */
VPR_API int VX_get_number_vars(const VPR_context_ptr ctx, int *const nV);
VPR_API int VX_get_number_cons(const VPR_context_ptr ctx, int *const nC);
VPR_API int VX_get_number_rsds(const VPR_context_ptr ctx, int *const nR);
VPR_API int VX_get_obj_type(const VPR_context_ptr ctx, int *const objType);
VPR_API int VX_get_obj_value(const VPR_context_ptr ctx, double *const obj);
VPR_API int VX_get_number_iters(const VPR_context_ptr ctx, int *const numIters);
VPR_API int VX_get_number_cg_iters(const VPR_context_ptr ctx, int *const numCGiters);
VPR_API int VX_get_number_FC_evals(const VPR_context_ptr ctx, int *const numFCevals);
VPR_API int VX_get_number_GA_evals(const VPR_context_ptr ctx, int *const numGAevals);
VPR_API int VX_get_number_H_evals(const VPR_context_ptr ctx, int *const numHevals);
VPR_API int VX_get_number_HV_evals(const VPR_context_ptr ctx, int *const numHVevals);
VPR_API int VX_get_rel_opt_error(const VPR_context_ptr ctx, double *const relOptError);
VPR_API int VX_get_abs_opt_error(const VPR_context_ptr ctx, double *const absOptError);
VPR_API int VX_get_rel_feas_error(const VPR_context_ptr ctx, double *const relFeasError);
VPR_API int VX_get_abs_feas_error(const VPR_context_ptr ctx, double *const absFeasError);
VPR_API int VX_get_mip_rel_gap(const VPR_context_ptr ctx, double *const relGap);
VPR_API int VX_get_mip_abs_gap(const VPR_context_ptr ctx, double *const absGap);
VPR_API int VX_get_mip_number_solves(const VPR_context_ptr ctx, int *const numSolves);
VPR_API int VX_get_mip_number_nodes(const VPR_context_ptr ctx, int *const numNodes);
VPR_API int VX_get_mip_lastnode_obj(const VPR_context_ptr ctx, double *const lastNodeObj);
VPR_API int VX_get_mip_relaxation_bnd(const VPR_context_ptr ctx, double *const relaxBound);
/* Always writes the stored value; returns 1 when there is no incumbent. */
VPR_API int VX_get_mip_incumbent_obj(const VPR_context_ptr ctx, double *const incumbentObj);
/* Returns 1 (nothing written) when there is no incumbent; x holds n values. */
VPR_API int VX_get_mip_incumbent_x(const VPR_context_ptr ctx, double *const x);
/* status, obj, x (n values) and lambda (m + n values, constraints first) may each be NULL. */
VPR_API int VX_get_solution(const VPR_context_ptr ctx, int *const status, double *const obj,
                            double *const x, double *const lambda);
/* "Vorpex <release>": at most length characters and a NUL (the buffer holds length + 1). */
VPR_API int VX_get_release(const int length, char *const release);
VPR_API int VX_get_jacobian_nnz(const VPR_context_ptr ctx, long long *const nnz);
VPR_API int VX_get_rsd_jacobian_nnz(const VPR_context_ptr ctx, long long *const nnz);
VPR_API int VX_get_hessian_nnz(const VPR_context_ptr ctx, long long *const nnz);
VPR_API int VX_get_objgrad_nnz(const VPR_context_ptr ctx, int *const nnz);
VPR_API int VX_get_jacobian_values(const VPR_context_ptr ctx, int *const indexCons,
                                   int *const indexVars, double *const jac);
VPR_API int VX_get_rsd_jacobian_values(const VPR_context_ptr ctx, int *const indexRsds,
                                       int *const indexVars, double *const rsdJac);
/* Returns 1 (nothing written) when the Hessian option in use keeps no Hessian values. */
VPR_API int VX_get_hessian_values(const VPR_context_ptr ctx, int *const indexVars1,
                                  int *const indexVars2, double *const hess);
VPR_API int VX_get_objgrad_values_all(const VPR_context_ptr ctx, double *const objGrad);
VPR_API int VX_get_objgrad_values(const VPR_context_ptr ctx, int *const indexVars,
                                  double *const objGrad);
VPR_API int VX_get_con_values(const VPR_context_ptr ctx, const int nC, const int *const indexCons,
                              double *const c);
VPR_API int VX_get_con_value(const VPR_context_ptr ctx, const int indexCon, double *const c);
VPR_API int VX_get_con_values_all(const VPR_context_ptr ctx, double *const c);
VPR_API int VX_get_con_types(const VPR_context_ptr ctx, const int nC, const int *const indexCons,
                             int *const cTypes);
VPR_API int VX_get_con_type(const VPR_context_ptr ctx, const int indexCon, int *const cType);
VPR_API int VX_get_con_types_all(const VPR_context_ptr ctx, int *const cTypes);
VPR_API int VX_get_rsd_values(const VPR_context_ptr ctx, const int nR, const int *const indexRsds,
                              double *const r);
VPR_API int VX_get_rsd_value(const VPR_context_ptr ctx, const int indexRsd, double *const r);
VPR_API int VX_get_rsd_values_all(const VPR_context_ptr ctx, double *const r);

/* Options of a model-building context: the VPR_ option functions under VX_ names. */
VPR_API int VX_load_tuner_file(VPR_context_ptr ctx, const char *const filename);
VPR_API int VX_get_param_id(VPR_context_ptr ctx, const char *const name, int *const param_id);
VPR_API int VX_get_param_value_doc(VPR_context_ptr ctx, const int param_id, const int value_id,
                                   char *const param_value_string, const size_t output_size);
VPR_API int VX_get_num_param_values(VPR_context_ptr ctx, const int param_id,
                                    int *const num_param_values);
VPR_API int VX_get_param_type(VPR_context_ptr ctx, const int param_id, int *const param_type);
VPR_API int VX_get_param_doc(VPR_context_ptr ctx, const int param_id, char *const description,
                             const size_t output_size);
VPR_API int VX_get_param_name(VPR_context_ptr ctx, const int param_id, char *const param_name,
                              const size_t output_size);
VPR_API int VX_get_double_param(VPR_context_ptr ctx, const int param_id, double *const value);
VPR_API int VX_get_int_param(VPR_context_ptr ctx, const int param_id, int *const value);
VPR_API int VX_get_double_param_by_name(VPR_context_ptr ctx, const char *const name,
                                        double *const value);
VPR_API int VX_get_int_param_by_name(VPR_context_ptr ctx, const char *const name,
                                     int *const value);
VPR_API int VX_set_double_param(VPR_context_ptr ctx, const int param_id, const double value);
VPR_API int VX_set_char_param(VPR_context_ptr ctx, const int param_id, const char *const value);
VPR_API int VX_set_int_param(VPR_context_ptr ctx, const int param_id, const int value);
VPR_API int VX_set_param_by_name(VPR_context_ptr ctx, const char *const name, const double value);
VPR_API int VX_set_double_param_by_name(VPR_context_ptr ctx, const char *const name,
                                        const double value);
VPR_API int VX_set_char_param_by_name(VPR_context_ptr ctx, const char *const name,
                                      const char *const value);
VPR_API int VX_set_int_param_by_name(VPR_context_ptr ctx, const char *const name,
                                     const int value);
VPR_API int VX_save_param_file(VPR_context_ptr ctx, const char *const filename);
VPR_API int VX_load_param_file(VPR_context_ptr ctx, const char *const filename);
VPR_API int VX_reset_params_to_defaults(VPR_context_ptr ctx);



#ifdef __cplusplus
}
#endif

#endif /* VORPEX_H */
