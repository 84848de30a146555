#ifndef VARNO_VARNO_RUNSEQUENCE_H_
#define VARNO_VARNO_RUNSEQUENCE_H_

#include "run/RunContext.h"

// Runs varno from start-up to the exit procedure and returns the exit code.
// ctx.run.parameters holds the command line.
int RunVarno(RunContext& ctx);

// The exit procedure for termination code t; runs once and returns the exit
// code. Never throws.
int ExitProcedure(RunContext& ctx, int t);

#endif  // VARNO_VARNO_RUNSEQUENCE_H_
