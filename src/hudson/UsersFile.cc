#include "hudson/UsersFile.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "hudson/HudsonRecords.h"
#include "run/Log.h"

namespace {

// Users are read this many records at a time.
constexpr std::size_t kUsersPerRead = 64;

}  // namespace

std::int16_t CreditAfterCost(std::int16_t credit, std::int16_t cost) {
  std::int32_t left = std::int32_t{credit} - std::int32_t{cost};
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(left, -32768, 32767));
}

bool UsersFileUsable(RunContext& ctx) {
  std::int64_t size = 0;
  RequireIo(ctx.files().FileSize(ctx.base.users, size));
  if (size % static_cast<std::int64_t>(kHudsonUserBytes) == 0) return true;
  LogLine(ctx, 2, ctx.settings.bbsPath + "USERS.BBS is not a whole number of " + "158" +
                      "-byte records: no credits debited");
  return false;
}

namespace {

void ReadUser(RunContext& ctx, std::int64_t index, HudsonUser& user, std::array<std::uint8_t, kHudsonUserBytes>& bytes) {
  FileSystem& files = ctx.files();
  FileHandle users = ctx.base.users;
  RequireIo(files.Seek(users, index * static_cast<std::int64_t>(kHudsonUserBytes)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t got = 0;
    RequireIo(files.ReadBytes(users, std::span(bytes).subspan(done), got));
    if (got == 0) RequireIo(IoFail(DosError::ReadPastEnd, files.NameOf(users)));
    done += got;
  }
  DecodeHudsonUser(bytes, user);
}

}  // namespace

bool FindUser(RunContext& ctx, std::string_view name, std::int64_t& index, std::int16_t& credit) {
  FileSystem& files = ctx.files();
  FileHandle users = ctx.base.users;
  std::int64_t size = 0;
  RequireIo(files.FileSize(users, size));
  const std::int64_t records = size / static_cast<std::int64_t>(kHudsonUserBytes);
  std::vector<std::uint8_t> block(kUsersPerRead * kHudsonUserBytes);
  for (std::int64_t first = 0; first < records; first += kUsersPerRead) {
    std::int64_t count = std::min<std::int64_t>(kUsersPerRead, records - first);
    std::span<std::uint8_t> bytes(block.data(), static_cast<std::size_t>(count) * kHudsonUserBytes);
    RequireIo(files.Seek(users, first * static_cast<std::int64_t>(kHudsonUserBytes)));
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t got = 0;
      RequireIo(files.ReadBytes(users, bytes.subspan(done), got));
      if (got == 0) RequireIo(IoFail(DosError::ReadPastEnd, files.NameOf(users)));
      done += got;
    }
    for (std::int64_t i = 0; i < count; ++i) {
      HudsonUser user;
      DecodeHudsonUser(bytes.subspan(static_cast<std::size_t>(i) * kHudsonUserBytes), user);
      if (user.name.view() != name) continue;
      index = first + i;
      credit = user.credit;
      return true;
    }
  }
  return false;
}

std::int16_t ReadUserCredit(RunContext& ctx, std::int64_t index) {
  HudsonUser user;
  std::array<std::uint8_t, kHudsonUserBytes> bytes{};
  ReadUser(ctx, index, user, bytes);
  return user.credit;
}

void WriteUserCredit(RunContext& ctx, std::int64_t index, std::int16_t credit) {
  HudsonUser user;
  std::array<std::uint8_t, kHudsonUserBytes> bytes{};
  ReadUser(ctx, index, user, bytes);
  user.credit = credit;
  std::array<std::uint8_t, kHudsonUserBytes> out{};
  EncodeHudsonUser(user, out);
  RequireIo(ctx.files().Seek(ctx.base.users, index * static_cast<std::int64_t>(kHudsonUserBytes)));
  RequireIo(ctx.files().WriteBytes(ctx.base.users, out));
}

bool DebitWriter(RunContext& ctx, std::string_view name, std::int16_t cost) {
  std::int64_t index = 0;
  std::int16_t credit = 0;
  if (!FindUser(ctx, name, index, credit)) return false;
  LogLine(ctx, 6, " Debiting " + std::string(name) + " for " + IntToText(cost) + " credits");
  WriteUserCredit(ctx, index, CreditAfterCost(credit, cost));
  return true;
}
