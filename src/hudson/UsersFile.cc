/*
 * Charges costs to user records of the open USERS.BBS. DebitWriter drives the rest: FindUser scans
 * for the name and hands back a record number and credit, CreditAfterCost works out what is left,
 * and WriteUserCredit puts it into that record. Record numbers count from 0 and become file
 * offsets by multiplying, so UsersFileUsable has to pass before the first debit; DebitWriter does
 * not ask it.
 */
#include "hudson/UsersFile.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "hudson/HudsonRecords.h"

namespace {

// Users are read this many records at a time.
constexpr std::size_t kUsersPerRead = 64;

}  // namespace

std::int16_t CreditAfterCost(std::int16_t credit, std::int16_t cost) {
  // The difference lies within -65535..65535, so 32 bits hold it: -32000 - 1000 is -33000 and
  // becomes -32768, while 32000 - (-1000) is 33000 and becomes 32767.
  std::int32_t left = std::int32_t{credit} - std::int32_t{cost};
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(left, -32768, 32767));
}

bool UsersFileUsable(const MessageBaseHandle& handle) {
  std::int64_t size = 0;
  RequireIo(handle.files.FileSize(handle.base.users, size));
  // An empty file passes too (0 leaves no remainder); FindUser then finds nobody in it.
  if (size % static_cast<std::int64_t>(kHudsonUserBytes) == 0) return true;
  // The size in the text is a literal: it does not follow a change of kHudsonUserBytes.
  handle.log.Line(2, handle.settings.bbsPath + "USERS.BBS is not a whole number of " + "158" +
                      "-byte records: no credits debited");
  return false;
}

namespace {

void ReadUser(const MessageBaseHandle& handle, std::int64_t index, HudsonUser& user,
              std::array<std::uint8_t, kHudsonUserBytes>& bytes) {
  RequireIo(ReadRecordsAt(handle.files, handle.base.users, index * static_cast<std::int64_t>(kHudsonUserBytes), bytes));
  DecodeHudsonUser(bytes, user);
}

}  // namespace

bool FindUser(const MessageBaseHandle& handle, std::string_view name, std::int64_t& index, std::int16_t& credit) {
  FileSystem& files = handle.files;
  FileHandle users = handle.base.users;
  std::int64_t size = 0;
  RequireIo(files.FileSize(users, size));
  const std::int64_t records = size / static_cast<std::int64_t>(kHudsonUserBytes);
  std::vector<std::uint8_t> block(kUsersPerRead * kHudsonUserBytes);
  for (std::int64_t first = 0; first < records; first += kUsersPerRead) {
    // The last block may be short: 130 records are read as 64, 64 and 2.
    std::int64_t count = std::min<std::int64_t>(kUsersPerRead, records - first);
    std::span<std::uint8_t> bytes(block.data(), static_cast<std::size_t>(count) * kHudsonUserBytes);
    RequireIo(ReadRecordsAt(files, users, first * static_cast<std::int64_t>(kHudsonUserBytes), bytes));
    for (std::int64_t i = 0; i < count; ++i) {
      HudsonUser user;
      DecodeHudsonUser(bytes.subspan(static_cast<std::size_t>(i) * kHudsonUserBytes), user);
      // The first match ends the scan. Without one, `index` and `credit` keep the caller's values.
      if (user.name.view() != name) continue;
      index = first + i;
      credit = user.credit;
      return true;
    }
  }
  return false;
}

std::int16_t ReadUserCredit(const MessageBaseHandle& handle, std::int64_t index) {
  HudsonUser user;
  std::array<std::uint8_t, kHudsonUserBytes> bytes{};
  ReadUser(handle, index, user, bytes);
  return user.credit;
}

void WriteUserCredit(const MessageBaseHandle& handle, std::int64_t index, std::int16_t credit) {
  HudsonUser user;
  std::array<std::uint8_t, kHudsonUserBytes> bytes{};
  ReadUser(handle, index, user, bytes);
  user.credit = credit;
  std::array<std::uint8_t, kHudsonUserBytes> out{};
  EncodeHudsonUser(user, out);
  RequireIo(handle.files.WriteAt(handle.base.users, index * static_cast<std::int64_t>(kHudsonUserBytes), out));
}

bool DebitWriter(const MessageBaseHandle& handle, std::string_view name, std::int16_t cost) {
  std::int64_t index = 0;
  std::int16_t credit = 0;
  if (!FindUser(handle, name, index, credit)) return false;
  // Logged before the write, so the line is there even when an I/O error then ends the run.
  handle.log.Line(6, " Debiting " + std::string(name) + " for " + IntToText(cost) + " credits");
  WriteUserCredit(handle, index, CreditAfterCost(credit, cost));
  return true;
}
