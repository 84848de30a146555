/*
 * Runs the varno-base command line. RunBaseTool takes the first word as the command, has Split
 * sort the rest into options and positional words, and hands them to one function per command,
 * whose result is the exit code. A wrong command line is thrown as UsageError and caught in
 * RunBaseTool alone, while failures of the work itself are reported by the command function. The
 * list, show and check commands work on a snapshot in memory; post leaves the writing to
 * PostMessage, and init creates the files through InitBase.
 */
#include "basetool/BaseTool.h"

#include <array>
#include <cstdio>
#include <ostream>

#include "basetool/BaseCheck.h"
#include "basetool/BasePost.h"
#include "basetool/BaseSnapshot.h"
#include "foundation/Bits.h"
#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/TextFiles.h"
#include "foundation/ToolArguments.h"
#include "hudson/HudsonRecords.h"
#include "run/Log.h"

namespace {

// The options named here are repeated by hand in the lists RunBaseTool passes to Split; a new
// option needs both.
constexpr const char* kUsage =
    "Usage: varno-base COMMAND ...\n"
    "  init DIR                 make an empty message base (six files) in DIR\n"
    "  list DIR [--board N]     one line per message\n"
    "  show DIR NUMBER          a message's header and text\n"
    "  check DIR                check the base's files against each other (read only)\n"
    "  post [--control FILE] --board N --from NAME --to NAME --subject TEXT\n"
    "       [--net ADDRESS] [--origin TEXT]\n"
    "                           write a local message, its text from standard input,\n"
    "                           waiting for varno's export scan (EE or NE); with --net\n"
    "                           a netmail on the netmail board. FILE defaults to VARNO.CTL\n"
    "  -h, --help               this text\n"
    "  --version                the version\n"
    "Exit codes: 0 done, 1 refused, damaged or failed, 2 usage error,\n"
    "48 another varno run holds the run lock.\n";

// Thrown before a command has read or written a file of the base, so a usage error leaves nothing
// to undo.
struct UsageError {
  std::string text;
};

// The command's words: options with their values, the rest in order.
struct Words {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;

  // The last value wins when an option is repeated; null means it was not given. The pointer leads
  // into `options` and holds only as long as this object does.
  const std::string* Option(const std::string& name) const {
    const std::string* found = nullptr;
    for (const auto& [key, value] : options) {
      if (key == name) found = &value;
    }
    return found;
  }
};

// Sorts the words from index `from` on; `valued` lists the options the command accepts, and each
// of them takes a value. A lone "-" counts as a positional word.
Words Split(const std::vector<std::string>& arguments, std::size_t from,
            std::initializer_list<const char*> valued) {
  Words words;
  for (std::size_t i = from; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a.size() < 2 || a[0] != '-') {
      words.positional.push_back(a);
      continue;
    }
    bool known = false;
    for (const char* v : valued) known = known || a == v;
    if (!known) throw UsageError{"unknown option " + a};
    if (i + 1 >= arguments.size()) throw UsageError{a + " needs a value"};
    // The next word is taken as the value whatever it looks like: "--subject --net" sets the
    // subject to "--net". The increment keeps the loop from reading that word again as an option.
    words.options.emplace_back(a, arguments[++i]);
  }
  return words;
}

void Expect(const Words& words, std::size_t count, const char* command) {
  if (words.positional.size() != count) {
    throw UsageError{std::string(command) + " takes " + std::to_string(count) +
                     (count == 1 ? " argument" : " arguments")};
  }
}

int Number(const std::string& text, const char* what) {
  // Digits only, so a sign is refused, and at most six of them, so std::stoi cannot overflow:
  // 999999 is the largest result. Leading zeros count towards the six.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError{std::string(what) + " " + text + " is no number"};
  }
  return std::stoi(text);
}

// Aligns to the right: "42" in width 5 gets three spaces in front. Longer text is kept whole and
// pushes the columns after it.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The text as lines for a terminal: CR ends a line, ^A shows as "^A",
// other control bytes as "^" and their letter.
std::string Printable(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      // CR LF is one line end; without the skip the LF would add an empty line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else if (c == '\n' || c == 0x8D) {
      out += '\n';
    } else if (c < 32 && c != '\t') {
      out += '^';
      // Adding '@' turns 1 into 'A' and 27 into '[', so ESC shows as "^[" and cannot steer the
      // terminal.
      out += static_cast<char>('@' + c);
    } else {
      out += static_cast<char>(c);
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// There is one column for the state, so the order of the tests decides: a deleted message shows D
// even while it waits for export, and a waiting one shows E or N even if its sent bit is set.
char Flag(const HudsonHeader& h) {
  if (TestByteBit(h.msgAttr, kMsgAttrDeleted)) return 'D';
  if (TestByteBit(h.msgAttr, kMsgAttrEchomailWaiting)) return 'E';
  if (TestByteBit(h.msgAttr, kMsgAttrNetmailWaiting)) return 'N';
  if (TestByteBit(h.netAttr, kNetAttrSent)) return 'S';
  return ' ';
}

bool ReadOrComplain(FileSystem& files, const std::string& directory, BaseSnapshot& base, std::ostream& err) {
  ReadBaseSnapshot(files, directory, base);
  // Only the files that list and show draw on are required. A base without its to-index, user file
  // or export indexes can still be looked at.
  for (const BaseFileImage* f : {&base.info, &base.index, &base.header, &base.text}) {
    if (!f->present || !f->error.ok()) {
      err << "varno-base: " << base.directory << f->name << ": " << ErrorText(f->error.code()) << "\n";
      return false;
    }
  }
  return true;
}

int List(FileSystem& files, const Words& words, std::ostream& out, std::ostream& err) {
  Expect(words, 1, "list");
  int board = 0;
  if (const std::string* b = words.Option("--board")) {
    board = Number(*b, "board");
    // Zero stands for "all boards" below, so a given 0 has to be refused here or it would list
    // everything.
    if (board < 1 || board > kHudsonBoards) throw UsageError{"board " + *b + " is not 1 to 200"};
  }
  BaseSnapshot base;
  if (!ReadOrComplain(files, words.positional[0], base, err)) return kToolFailed;
  HudsonInfo info;
  if (!InfoOf(base, info)) {
    err << "varno-base: " << base.directory << "MSGINFO.BBS: shorter than its 406-byte record\n";
    return kToolFailed;
  }
  out << "MSGINFO low " << info.lowMsg << " high " << info.highMsg << " total " << info.totalMsgs << "\n";
  out << "board number  from | to | subject | date time | characters   (E/N waiting, S sent, D deleted)\n";
  // A message needs its index record and its header. With 10 index records and 9 headers, 9 are
  // listed, which also keeps `r` within both images.
  std::size_t records = std::min(RecordsIn(base.index, kHudsonIndexBytes), RecordsIn(base.header, kHudsonHeaderBytes));
  for (std::size_t r = 0; r < records; ++r) {
    HudsonIndexEntry entry = IndexEntryAt(base, r);
    HudsonHeader h = HeaderAt(base, r);
    // The filter and the two numbers printed come from the index record; the flag, names, subject
    // and date come from the header.
    if (board != 0 && entry.board != board) continue;
    // The last column counts the characters really found in MSGTXT.BBS, so it is smaller than
    // expected when blocks are missing.
    out << Padded(std::to_string(entry.board), 5) << " " << Padded(std::to_string(entry.msgNumber), 6) << " "
        << Flag(h) << " " << h.fromName.view() << " | " << h.toName.view() << " | " << h.subject.view() << " | "
        << h.postDate.view() << " " << h.postTime.view() << " | " << MessageTextOf(base, h).size() << "\n";
  }
  return 0;
}

// The 8-bit zone is promoted to int by std::to_string, so it prints as a number and not as a
// character.
std::string NetmailAddress(std::uint8_t zone, std::int16_t net, std::int16_t node) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
}

int Show(FileSystem& files, const Words& words, std::ostream& out, std::ostream& err) {
  Expect(words, 2, "show");
  int number = Number(words.positional[1], "message number");
  BaseSnapshot base;
  if (!ReadOrComplain(files, words.positional[0], base, err)) return kToolFailed;
  std::size_t records = std::min(RecordsIn(base.index, kHudsonIndexBytes), RecordsIn(base.header, kHudsonHeaderBytes));
  for (std::size_t r = 0; r < records; ++r) {
    // The search goes by the index and shows the first match only; a second record with the same
    // number is not reached. Number lets values above 32767 through, and they simply match
    // nothing.
    if (IndexEntryAt(base, r).msgNumber != number) continue;
    HudsonHeader h = HeaderAt(base, r);
    std::string text = MessageTextOf(base, h);
    // Number and board are taken from the header here, so a header that disagrees with its index
    // record becomes visible. The board is widened to int because a stream would print the byte as
    // a character.
    out << "Message:    " << h.msgNumber << " (header record " << r << ") on board " << int{h.board} << "\n";
    out << "From:       " << h.fromName.view();
    // Either bit marks a netmail. For other messages the address fields are left out of the
    // display.
    if (TestByteBit(h.msgAttr, kMsgAttrNetmail) || TestByteBit(h.msgAttr, kMsgAttrNetmailWaiting)) {
      out << " (" << NetmailAddress(h.origZone, h.origNet, h.origNode) << ")";
    }
    out << "\nTo:         " << h.toName.view();
    if (TestByteBit(h.msgAttr, kMsgAttrNetmail) || TestByteBit(h.msgAttr, kMsgAttrNetmailWaiting)) {
      out << " (" << NetmailAddress(h.destZone, h.destNet, h.destNode) << ")";
    }
    out << "\nSubject:    " << h.subject.view() << "\n";
    out << "Date:       " << h.postDate.view() << " " << h.postTime.view() << "\n";
    out << "Attributes: " << AttributeNames(h.msgAttr, h.netAttr) << "\n";
    if (h.cost != 0) out << "Cost:       " << h.cost << "\n";
    out << "Text:       " << text.size() << " characters in " << h.blockCount << " blocks from block "
        << h.startBlock << "\n\n";
    out << Printable(text);
    return 0;
  }
  err << "varno-base: no message " << number << " in " << base.directory << "\n";
  return kToolFailed;
}

int Check(FileSystem& files, const Words& words, std::ostream& out) {
  Expect(words, 1, "check");
  BaseSnapshot base;
  // ReadOrComplain is not used here: missing files are among the things CheckBase looks for, so
  // the snapshot goes to it as it is.
  ReadBaseSnapshot(files, words.positional[0], base);
  BaseFindings found = CheckBase(base);
  for (const std::string& line : found.damage) out << base.directory << line << "\n";
  for (const std::string& line : found.notes) out << base.directory << line << " (note)\n";
  // Notes are printed but leave the exit code at 0; only damage makes the command fail.
  if (!found.damage.empty()) {
    out << base.directory << ": " << found.damage.size() << (found.damage.size() == 1 ? " problem" : " problems")
        << "\n";
    return kToolFailed;
  }
  out << base.directory << ": no damage found, " << found.messages << " messages\n";
  return 0;
}

int Post(const Platform& platform, const Words& words, std::ostream& out, std::ostream& err,
         const std::function<std::string()>& readInput) {
  if (!words.positional.empty()) throw UsageError{"post takes no argument " + words.positional[0]};
  PostRequest request;
  if (const std::string* c = words.Option("--control")) request.controlFile = *c;
  const std::string* board = words.Option("--board");
  const std::string* from = words.Option("--from");
  const std::string* to = words.Option("--to");
  const std::string* subject = words.Option("--subject");
  // Reports the first missing option in this order. The pointers are dereferenced right after the
  // loop, so it has to stay in front.
  for (auto [value, name] : {std::pair{board, "--board"}, std::pair{from, "--from"}, std::pair{to, "--to"},
                             std::pair{subject, "--subject"}}) {
    if (value == nullptr) throw UsageError{std::string("post needs ") + name};
  }
  request.board = Number(*board, "board");
  request.from = *from;
  request.to = *to;
  request.subject = *subject;
  if (const std::string* net = words.Option("--net")) request.netAddress = *net;
  if (const std::string* origin = words.Option("--origin")) {
    // Kept apart from the text so that an empty --origin still counts as given and does not fall
    // back to the area file's first line.
    request.originGiven = true;
    request.origin = *origin;
  }
  // The input is read only once the options are accepted; otherwise a user would type a whole
  // message before hearing of a missing option.
  request.text = readInput ? readInput() : std::string();
  PostOutcome outcome = PostMessage(platform, request);
  (outcome.exitCode == 0 ? out : err) << (outcome.exitCode == 0 ? "" : "varno-base: ") << outcome.report;
  return outcome.exitCode;
}

int Init(FileSystem& files, const Words& words, std::ostream& out, std::ostream& err) {
  Expect(words, 1, "init");
  std::string why;
  // InitBase normalizes the name again, which changes nothing: "base" becomes "base/" and stays
  // so. It is done here for the closing message.
  std::string directory = BaseDirectory(words.positional[0]);
  if (!InitBase(files, directory, why)) {
    err << "varno-base: " << why << "\n";
    return kToolFailed;
  }
  out << "Empty message base made in " << directory << "\n";
  return 0;
}

}  // namespace

// Creates all files or, on failure, removes those it made and gives the reason in `why`. Looking
// for every name before creating the first means that an existing base file stops it with nothing
// written.
bool InitBase(FileSystem& files, const std::string& directory, std::string& why) {
  std::string dir = BaseDirectory(directory);
  for (const char* name : kBaseFileNames) {
    if (FileExists(files, dir + name)) {
      why = dir + name + " exists; init makes only a new base and leaves this one as it is";
      return false;
    }
  }
  std::vector<DirEntry> entries;
  // The listing only serves to learn whether the directory is there. Other errors are passed over,
  // since creating the first file meets the same directory.
  if (files.FindFiles(dir + "*.*", entries).error == DosError::PathNotFound) {
    IoResult made = files.MakeDirectory(StripTrailingSlash(dir));
    if (!made.ok()) {
      why = "cannot make " + dir + ": " + ErrorText(made.code());
      return false;
    }
  }
  // Holds only files created by this call, so the cleanup never deletes one that was there before.
  // A directory made above stays.
  std::vector<std::string> created;
  auto fail = [&](const IoResult& r) {
    for (const std::string& name : created) files.DeleteFile(name);
    why = (r.name.empty() ? dir : r.name) + ": " + ErrorText(r.code());
    return false;
  };
  for (const char* name : kBaseFileNames) {
    FileHandle handle = kNoFile;
    IoResult r = files.CreateNewFile(dir + name, handle);
    // A file that appeared since the check above makes CreateNewFile fail instead of being
    // overwritten. That error is rebuilt with the path, so `why` names the file.
    if (!r.ok()) return fail(r.error == DosError::FileExists ? IoFail(r.error, dir + name) : r);
    // Recorded before the write, so that a file whose write fails is deleted too.
    created.push_back(dir + name);
    if (std::string(name) == "MSGINFO.BBS") {
      // The record is written at full length even for an empty base, because InfoOf rejects a
      // shorter MSGINFO.BBS. The other five files stay at zero bytes.
      std::array<std::uint8_t, kHudsonInfoBytes> info{};
      EncodeHudsonInfo(HudsonInfo{}, info);
      r = files.WriteBytes(handle, info);
    }
    // Closed before either result is looked at: returning first would leave the handle open while
    // `fail` deletes the file. A write error is reported ahead of a close error.
    IoResult closed = files.CloseFile(handle);
    if (!r.ok()) return fail(r);
    if (!closed.ok()) return fail(closed);
  }
  // Success is reported only after the files have been forced out; if that fails, all six are
  // removed again.
  IoResult forced = files.ForceWrittenFiles();
  if (!forced.ok()) return fail(forced);
  return true;
}

int RunBaseTool(const Platform& platform, const std::vector<std::string>& arguments, std::ostream& out,
                std::ostream& err, const std::function<std::string()>& readInput) {
  try {
    // Comes before the test for an empty command line, so a request for help is answered without
    // naming a command.
    if (AnswerHelpOrVersion(arguments, kUsage, kBaseToolVersion, out)) return 0;
    if (arguments.empty()) throw UsageError{"no command given"};
    const std::string& command = arguments[0];
    FileSystem& files = platform.files;
    // An empty list means the command takes no options, so Split refuses a word such as "-x"
    // instead of taking it for a directory.
    if (command == "init") return Init(files, Split(arguments, 1, {}), out, err);
    if (command == "list") return List(files, Split(arguments, 1, {"--board"}), out, err);
    if (command == "show") return Show(files, Split(arguments, 1, {}), out, err);
    if (command == "check") return Check(files, Split(arguments, 1, {}), out);
    if (command == "post") {
      return Post(platform,
                  Split(arguments, 1, {"--control", "--board", "--from", "--to", "--subject", "--net", "--origin"}),
                  out, err, readInput);
    }
    // Only the wording differs: "-x" is called an unknown option, while a lone "-" falls through
    // to the unknown command.
    if (command.size() > 1 && command[0] == '-') throw UsageError{"unknown option " + command};
    throw UsageError{"unknown command " + command};
  } catch (const UsageError& usage) {
    err << "varno-base: " << usage.text << " (varno-base --help shows the usage)\n";
    return kToolUsage;
  }
}
