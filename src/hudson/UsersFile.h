#ifndef VARNO_HUDSON_USERSFILE_H_
#define VARNO_HUDSON_USERSFILE_H_

#include <cstdint>
#include <string_view>

#include "hudson/BaseFiles.h"

// The credit left after paying `cost`, computed in 32 bits and held to the
// field's -32768..32767: a large debt stops at -32768 instead of wrapping to
// a large credit, and a negative cost (a refund) stops at 32767.
std::int16_t CreditAfterCost(std::int16_t credit, std::int16_t cost);

// False, with a level-2 line, when the open USERS.BBS is not a whole number
// of records: its records cannot be trusted to start where we would write.
bool UsersFileUsable(const MessageBaseHandle& handle);

// Charges `cost` to the first user of the open USERS.BBS whose name is
// exactly `name` (same case), with the " Debiting " line; only that record's
// credit bytes change. Returns false, writing nothing, when no user has the
// name. I/O errors end the run.
bool DebitWriter(const MessageBaseHandle& handle, std::string_view name, std::int16_t cost);

// The record number and credit of the first user named exactly `name`;
// false when there is none. I/O errors end the run.
bool FindUser(const MessageBaseHandle& handle, std::string_view name, std::int64_t& index, std::int16_t& credit);
// The credit of user record `index`. I/O errors end the run.
std::int16_t ReadUserCredit(const MessageBaseHandle& handle, std::int64_t index);
// Writes `credit` into user record `index`; only its credit bytes change.
void WriteUserCredit(const MessageBaseHandle& handle, std::int64_t index, std::int16_t credit);

#endif  // VARNO_HUDSON_USERSFILE_H_
