#ifndef VARNO_EXPORT_DEBITINTENT_H_
#define VARNO_EXPORT_DEBITINTENT_H_

#include <cstdint>

#include "run/RunContext.h"

// Marking a netmail sent and charging its writer are two writes to two
// files: "VN_DEBIT.REC" beside the crash record holds both before either is
// made, so that a run stopped between them completes the charge instead of
// losing it (or charging twice). One line of text: the header record, the
// user record, the credit before and after.
struct DebitIntent {
  std::int32_t header = 0;
  std::int64_t user = 0;
  std::int16_t before = 0;
  std::int16_t after = 0;
};

// Writes the record and forces it. I/O errors end the run.
void WriteDebitIntent(RunContext& ctx, const DebitIntent& intent);
// Removes it once both writes are made.
void ClearDebitIntent(RunContext& ctx);
// With the base open: a record left by a stopped run is completed when its
// header says sent and the user still holds the credit before; otherwise it
// had nothing to do. Then it goes.
void RecoverDebitIntent(RunContext& ctx);

#endif  // VARNO_EXPORT_DEBITINTENT_H_
