/*
 * Cuts one byte string into the files of a Hudson message base, writes them to a scratch directory
 * and runs the reader and writer over the result. The directory and its AREAS.BBS are made once
 * per process, while the base files are rewritten on each call, so one input does not see the
 * bytes of the one before. A RunTermination counts as a normal end, since refusing a damaged base
 * is allowed; another exception leaves the function.
 */
#include "hudson/BaseReaderFuzzBody.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/MessageText.h"
#include "foundation/Termination.h"
#include "hudson/BaseFiles.h"
#include "hudson/HudsonRecords.h"
#include "hudson/RunBase.h"
#include "hudson/StoreMessage.h"
#include "hudson/LoadMessage.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/MessageRecord.h"
#include "run/RunContext.h"
#include "run/StoredMessage.h"
#include "support/FaultFileSystems.h"

namespace {


// One directory for every input of the process, removed at its end.
struct Scratch {
  std::string directory;
  Scratch() {
    // mkdtemp writes the chosen suffix over the six X's, so the pattern has to be a mutable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "varno-base-fuzz-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    directory = made != nullptr ? std::string(made) + "/" : std::string();
    std::ofstream(directory + "AREAS.BBS", std::ios::binary)
        << "origin\r\n1 NET.AREA\r\n2 FIDO.TEST\r\n3 LOCAL.CHAT\r\n";
  }
  ~Scratch() {
    // The error_code overload reports a failed removal here instead of throwing out of a
    // destructor.
    std::error_code ignored;
    if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
  }
};

const std::string& ScratchDirectory() {
  static const Scratch scratch;
  return scratch.directory;
}

void Put(const std::string& name, const std::uint8_t* data, std::size_t size) {
  // trunc matters: a shorter input must not keep the tail of a longer earlier one.
  std::ofstream out(ScratchDirectory() + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

void FuzzBaseReader(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  // Hands out the next n bytes, cut to what is left, so `at` cannot pass `size` and a short input
  // gives empty parts.
  auto take = [&](std::size_t n) {
    n = std::min(n, size - at);
    const std::uint8_t* p = data + at;
    at += n;
    return std::pair{p, n};
  };
  auto [info, infoSize] = take(kHudsonInfoBytes);
  auto [lengths, lengthBytes] = take(6);
  std::size_t parts[3] = {0, 0, 0};
  // Low byte first; a length with a missing byte stays 0. An input of 410 bytes leaves 4 here,
  // which sets parts[0] and parts[1] but not parts[2].
  for (std::size_t i = 0; i < 3 && 2 * i + 1 < lengthBytes; ++i) {
    parts[i] = static_cast<std::size_t>(lengths[2 * i] | lengths[2 * i + 1] << 8);
  }
  Put("MSGINFO.BBS", info, infoSize);
  auto [index, indexSize] = take(parts[0]);
  Put("MSGIDX.BBS", index, indexSize);
  auto [to, toSize] = take(parts[1]);
  Put("MSGTOIDX.BBS", to, toSize);
  auto [headers, headerSize] = take(parts[2]);
  Put("MSGHDR.BBS", headers, headerSize);
  auto [text, textSize] = take(size);
  Put("MSGTXT.BBS", text, textSize);
  Put("USERS.BBS", data, 0);

  PosixFileSystem posix;
  UnforcedFileSystem files(posix);
  FixedClock clock;
  CapturingConsole console;
  ManualUserBreak userBreak;
  RunContext ctx(Platform{files, clock, console, userBreak});
  ctx.settings.screenLogLevel = -1;  // logFile stays empty: nothing is written
  ctx.settings.bbsPath = ScratchDirectory();
  ctx.settings.areaFile = ScratchDirectory() + "AREAS.BBS";
  ctx.settings.netMailBoard = 1;
  AddLinkEntry(ctx.settings.ownAddresses) = LinkEntry{2, 200, 100, 0, 0, false, 0};
  try {
    OpenMessageBase(ctx);
    for (std::int32_t r = 0; r < ctx.base.messages; ++r) {
      std::array<std::uint8_t, kHudsonHeaderBytes> bytes{};
      // The record number is widened before the multiplication, so the file offset is computed in
      // 64 bits.
      RequireIo(ReadRecordsAt(ctx.files(), ctx.base.header, std::int64_t{r} * kHudsonHeaderBytes, bytes));
      HudsonHeader header;
      DecodeHudsonHeader(bytes, header);
      LoadMessage(ctx, r, header);
    }
    ResetMessage(ctx.message);
    SetFieldText(ctx.message.header.to, "SYSOP");
    SetFieldText(ctx.message.header.date, "04 Jul 91 18:30:00");
    SetMessageText(ctx.message.text, std::string(300, 'x'));
    StoreMessage(ctx, 1);
  } catch (const RunTermination&) {
  }
  CloseMessageBase(ctx);
}
