/*
 * Checks a snapshot of a Hudson message base held in memory and gathers what it finds as lines of
 * text, split into damage and milder notes. CheckBase first looks at each file alone, then settles
 * how many leading records MSGINFO.BBS vouches for, and only then compares index, to-index, header
 * and text record by record. The helpers share no state but the findings they append to. The order
 * matters: the record helpers index straight into the file bytes and rely on the record count
 * settled before them.
 */
#include "basetool/BaseCheck.h"

#include <algorithm>
#include <array>

#include "foundation/Bits.h"
#include "foundation/FileIo.h"
#include "foundation/TextFiles.h"
#include "foundation/Text.h"
#include "hudson/HeaderRecords.h"
#include "run/Log.h"

namespace {

std::string N(std::int64_t n) { return std::to_string(n); }

// Builds the common start of a record's finding. n is the position in the file counted from 0,
// while number is the message number the caller read, from either the index or the header, so the
// two normally differ.
std::string Record(const char* file, std::size_t n, std::int16_t number) {
  return std::string(file) + " record " + N(static_cast<std::int64_t>(n)) + " (message " + N(number) + "): ";
}

// The sizes are compared first, which also keeps b[i] in range in the loop.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

// A file that is present but carries an error is reported with the error's text, just like one
// that is absent for a reason other than not being found.
void CheckPresent(const BaseFileImage& file, BaseFindings& found) {
  if (file.present && file.error.ok()) return;
  if (!file.present && file.error.error == DosError::FileNotFound) {
    found.damage.push_back(std::string(file.name) + ": missing");
  } else {
    found.damage.push_back(std::string(file.name) + ": " + ErrorText(file.error.code()));
  }
}

// An absent file is passed over here because CheckPresent reports it. An empty file passes, as 0
// divides evenly; with 4-byte records, a file of 10 bytes is reported.
void CheckWholeRecords(const BaseFileImage& file, std::size_t recordBytes, BaseFindings& found) {
  if (!file.present || file.bytes.size() % recordBytes == 0) return;
  found.damage.push_back(std::string(file.name) + ": " + N(static_cast<std::int64_t>(file.bytes.size())) +
                         " bytes, not a whole number of " + N(static_cast<std::int64_t>(recordBytes)) +
                         "-byte records");
}

// Length bytes of the stored texts, read raw: decoding clamps them.
void CheckTextLengths(const BaseSnapshot& base, std::size_t n, std::int16_t number, BaseFindings& found) {
  struct Field {
    const char* name;
    std::size_t offset;
    std::size_t capacity;
  };
  static constexpr Field kFields[] = {{"time", hudson_header::kPostTime, 5},
                                      {"date", hudson_header::kPostDate, 8},
                                      {"to", hudson_header::kToName, 35},
                                      {"from", hudson_header::kFromName, 35},
                                      {"subject", hudson_header::kSubject, 72}};
  // Nothing here checks n against the file sizes. The caller must keep it below the whole records
  // of both MSGHDR.BBS and MSGTOIDX.BBS.
  const std::uint8_t* p = base.header.bytes.data() + n * kHudsonHeaderBytes;
  for (const Field& field : kFields) {
    // The capacity itself is still allowed: a "to" length of 35 passes, 36 is reported.
    if (p[field.offset] <= field.capacity) continue;
    found.damage.push_back(Record("MSGHDR.BBS", n, number) + field.name + " length " + N(p[field.offset]) +
                           " over its " + N(static_cast<std::int64_t>(field.capacity)) + " characters");
  }
  if (base.toIndex.bytes[n * kHudsonToIndexBytes] > 35) {
    found.damage.push_back(Record("MSGTOIDX.BBS", n, number) + "name length " +
                           N(base.toIndex.bytes[n * kHudsonToIndexBytes]) + " over its 35 characters");
  }
}

void CheckText(const BaseSnapshot& base, std::size_t n, const HudsonHeader& h, BaseFindings& found) {
  std::int64_t blocks = static_cast<std::int64_t>(RecordsIn(base.text, kHudsonTextBlockBytes));
  // Added in 64 bits so that the sum cannot overflow the narrower header fields. end is one past
  // the last block: start 10 with 3 blocks gives 13, which needs a file of at least 13 blocks and
  // is printed as 10 to 12.
  std::int64_t end = std::int64_t{h.startBlock} + h.blockCount;
  if (h.blockCount < 0 || end > blocks) {
    found.damage.push_back(Record("MSGHDR.BBS", n, h.msgNumber) + "text blocks " + N(h.startBlock) + " to " +
                           N(end - 1) + " outside MSGTXT.BBS with " + N(blocks) + " blocks");
    // The loop below would read past the text file with such a range.
    return;
  }
  for (std::int64_t b = h.startBlock; b < end; ++b) {
    // Only the first byte of a block is looked at, and a 0 there marks it empty. The first such
    // block ends the check, so a message gets at most one of these lines.
    if (base.text.bytes[static_cast<std::size_t>(b) * kHudsonTextBlockBytes] != 0) continue;
    found.damage.push_back(Record("MSGHDR.BBS", n, h.msgNumber) + "text block " + N(b) + " is empty");
    return;
  }
}

// Both export indexes go through here, with echomail choosing the test for a waiting message.
// Findings are notes, not damage, and an absent file yields none.
void CheckExportIndex(const BaseSnapshot& base, const BaseFileImage& file, bool echomail, std::int32_t messages,
                      BaseFindings& found) {
  if (!file.present) return;
  const std::string name = file.name;
  if (file.bytes.size() % kExportIndexBytes != 0) {
    found.notes.push_back(name + ": ends in half an entry (the scan leaves it)");
  }
  int stale = 0;
  // The bound admits whole entries only, so a trailing half entry is never decoded.
  for (std::size_t i = 0; i + kExportIndexBytes <= file.bytes.size(); i += kExportIndexBytes) {
    std::int16_t record = 0;
    DecodeExportIndexEntry(std::span(file.bytes).subspan(i, kExportIndexBytes), record);
    bool waiting = false;
    // An entry holds a header's position, not its message number. It is tested against the settled
    // count before HeaderAt is called, and one outside that range counts as stale.
    if (record >= 0 && record < messages) {
      HudsonHeader h = HeaderAt(base, static_cast<std::size_t>(record));
      waiting = echomail ? EchomailWaiting(h) : NetmailWaiting(h);
    }
    if (!waiting) ++stale;
  }
  if (stale > 0) {
    found.notes.push_back(name + ": " + N(stale) +
                          " entries name no waiting message (the scan then examines every header)");
  }
}

}  // namespace

BaseFindings CheckBase(const BaseSnapshot& base) {
  BaseFindings found;
  for (const BaseFileImage* file : {&base.info, &base.index, &base.toIndex, &base.header, &base.text, &base.users}) {
    CheckPresent(*file, found);
  }
  HudsonInfo info;
  bool infoRead = base.info.present && InfoOf(base, info);
  if (base.info.present && !infoRead) {
    found.damage.push_back("MSGINFO.BBS: " + N(static_cast<std::int64_t>(base.info.bytes.size())) +
                           " bytes, shorter than its 406-byte record");
  }
  CheckWholeRecords(base.index, kHudsonIndexBytes, found);
  CheckWholeRecords(base.toIndex, kHudsonToIndexBytes, found);
  CheckWholeRecords(base.header, kHudsonHeaderBytes, found);
  CheckWholeRecords(base.users, kHudsonUserBytes, found);
  if (base.text.present && base.text.bytes.size() % kHudsonTextBlockBytes != 0) {
    found.notes.push_back("MSGTXT.BBS: ends in a partial block (new text starts behind it)");
  }
  // Without the highest message number there is no telling which records count, so the comparisons
  // below, export indexes included, are left out.
  if (!infoRead) return found;

  std::size_t indexRecords = RecordsIn(base.index, kHudsonIndexBytes);
  std::size_t toIndexRecords = RecordsIn(base.toIndex, kHudsonToIndexBytes);
  std::size_t headerRecords = RecordsIn(base.header, kHudsonHeaderBytes);
  std::size_t whole = std::min({indexRecords, toIndexRecords, headerRecords});
  std::size_t longest = std::max({indexRecords, toIndexRecords, headerRecords});
  // As varno's open reads the base: every record up to the last one that
  // MSGINFO.BBS's highest number covers was written whole before it.
  std::size_t vouched = 0;
  for (std::size_t i = 0; i < indexRecords; ++i) {
    HudsonIndexEntry entry = IndexEntryAt(base, i);
    // The last match wins, so records with no number in between are covered too. With a highest
    // number of 50, an index of 48, 0, 50, 51 gives 3.
    if (entry.msgNumber >= 1 && entry.msgNumber <= info.highMsg) vouched = i + 1;
  }
  if (vouched > whole) {
    found.damage.push_back("MSGIDX.BBS holds " + N(static_cast<std::int64_t>(indexRecords)) +
                           " records, MSGTOIDX.BBS " + N(static_cast<std::int64_t>(toIndexRecords)) +
                           " and MSGHDR.BBS " + N(static_cast<std::int64_t>(headerRecords)) +
                           ": the messages MSGINFO.BBS counts lack records");
    // Cut to the shortest of the three files, so that the loop below finds record i in each of
    // them.
    vouched = whole;
  }
  if (longest > vouched) {
    found.notes.push_back(N(static_cast<std::int64_t>(longest - vouched)) +
                          " records behind the last message MSGINFO.BBS counts, left by an interrupted writer "
                          "(varno's next run keeps what is whole and cuts the rest)");
  }
  found.messages = static_cast<std::int32_t>(vouched);

  std::array<std::int32_t, kHudsonBoards> perBoard{};
  std::int32_t counted = 0;
  std::int16_t previous = 0;
  for (std::size_t i = 0; i < vouched; ++i) {
    HudsonIndexEntry entry = IndexEntryAt(base, i);
    HudsonHeader h = HeaderAt(base, i);
    CheckTextLengths(base, i, h.msgNumber, found);
    if (entry.msgNumber < 1) {
      // The board software deletes a message by its index record.
      if (!TestByteBit(h.msgAttr, kMsgAttrDeleted)) {
        found.damage.push_back(Record("MSGIDX.BBS", i, entry.msgNumber) +
                               "no message number, yet the header is not deleted");
      }
      // A record without a number gets no further checks and stays out of previous, the board
      // counts and the total.
      continue;
    }
    // Equal numbers are reported as well. Because previous keeps the highest number so far, the
    // sequence 5, 9, 7, 8 reports both 7 and 8 against 9.
    if (entry.msgNumber <= previous) {
      found.damage.push_back(Record("MSGIDX.BBS", i, entry.msgNumber) + "number not above the " + N(previous) +
                             " before it");
    }
    previous = std::max(previous, entry.msgNumber);
    if (entry.msgNumber != h.msgNumber) {
      found.damage.push_back(Record("MSGIDX.BBS", i, entry.msgNumber) + "its header says message " +
                             N(h.msgNumber));
    }
    // This range test also guards the array: board 200 lands in slot 199. A message on a board
    // outside it is left out of counted too, so it can show up again as a wrong total.
    if (entry.board < 1 || entry.board > kHudsonBoards) {
      found.damage.push_back(Record("MSGIDX.BBS", i, entry.msgNumber) + "board " + N(entry.board) +
                             ", not 1 to 200");
    } else {
      ++perBoard[entry.board - 1];
      ++counted;
    }
    if (entry.board != h.board) {
      found.damage.push_back(Record("MSGIDX.BBS", i, entry.msgNumber) + "board " + N(entry.board) +
                             ", its header says " + N(h.board));
    }
    HudsonToIndexEntry to = ToIndexEntryAt(base, i);
    if (!SameNameIgnoringCase(to.toName.view(), h.toName.view())) {
      found.damage.push_back(Record("MSGTOIDX.BBS", i, entry.msgNumber) + "\"" + std::string(to.toName.view()) +
                             "\", its header is to \"" + std::string(h.toName.view()) + "\"");
    }
    CheckText(base, i, h, found);
  }
  if (info.totalMsgs != counted) {
    found.damage.push_back("MSGINFO.BBS: counts " + N(info.totalMsgs) + " messages, the index holds " + N(counted));
  }
  for (int b = 0; b < kHudsonBoards; ++b) {
    if (info.boardCount[static_cast<std::size_t>(b)] == perBoard[static_cast<std::size_t>(b)]) continue;
    found.damage.push_back("MSGINFO.BBS: counts " + N(info.boardCount[static_cast<std::size_t>(b)]) +
                           " messages on board " + N(b + 1) + ", the index holds " +
                           N(perBoard[static_cast<std::size_t>(b)]));
  }
  // The count passed is the number of vouched records, so an entry pointing behind them is stale
  // even where a header exists there.
  CheckExportIndex(base, base.echoExport, true, found.messages, found);
  CheckExportIndex(base, base.netExport, false, found.messages, found);
  return found;
}
