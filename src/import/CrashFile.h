#ifndef VARNO_IMPORT_CRASHFILE_H_
#define VARNO_IMPORT_CRASHFILE_H_

#include <string>

#include "import/CrashMark.h"
#include "run/RunContext.h"

// The crash record lives on disk as "Varno.CRF" in QuarnPath for as long as
// a packet is in progress, so that a run killed without its exit procedure
// is resumed like one that stopped gracefully. Its side file "Varno.CRM"
// holds the boot that wrote it (an offset is trusted only within that boot)
// and the poison mark of a resumed message. I/O errors end the run.

std::string CrashFileName(const RunContext& ctx);
std::string CrashMarkFileName(const RunContext& ctx);

// Writes ctx.crash: the first time as a new "Varno.CRF" that stays open and
// mapped, then in place through the mapping (no system call), never forced. Makes sure the side file names
// this boot before the first write of a run.
void WriteCrashFile(RunContext& ctx);
// Closes "Varno.CRF" and deletes it.
void RemoveCrashFile(RunContext& ctx);
// Opens an existing "Varno.CRF" for the resume and reads it into ctx.crash,
// keeping it open and mapped for rewriting in place. False (and the file closed) when
// there is none or it holds less than one record.
bool OpenCrashFile(RunContext& ctx);

// The side file; false when it is missing or damaged.
bool ReadCrashMark(RunContext& ctx, CrashMark& mark);
// This machine's boot id; empty when it cannot be told.
std::string CurrentBootId(RunContext& ctx);
// True if the side file was written in this boot of the machine.
bool WrittenThisBoot(RunContext& ctx, const CrashMark& mark);
// Marks the message named by ctx.crash as being tried once more.
void MarkResumedMessage(RunContext& ctx);
// Marks that the message at `offset` of `packet`, which stopped two runs, is
// being read to be set aside: a run that dies in it leaves that mark.
void MarkPoisonRead(RunContext& ctx, const std::string& packet, std::int32_t offset);
// True when the side file says the run died reading that message.
bool DiedReadingPoison(const CrashMark& mark, const std::string& packet, std::int32_t offset);
// Removes the mark, if this run set one.
void ClearResumeMark(RunContext& ctx);

// The exit procedure's part for termination code t: saves ctx.crash while a
// packet is in progress and closes the file; removes the mark when the run
// ends in a way that does not point at the message (a configuration fault, a
// full disk, a user break).
void SaveCrashFileAtExit(RunContext& ctx, int termination);

#endif  // VARNO_IMPORT_CRASHFILE_H_
