/*
 * Reads a configuration again, entry by entry, and turns what it finds into findings that name a
 * file and line. Checker::Run takes the control file, then the parameters, then the directories,
 * the area file and the password file; the early steps fill members that the later ones look up,
 * so their order matters. LogConfigurationFaults sends the faults to the log of a run that goes
 * on. CheckVarno first tries the run's own start-up readers on a silent context, then runs Checker
 * on the settings they left, joins both results without naming the same stop twice, and prints
 * them with a count and an exit code.
 */
#include "varno/ConfigCheck.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "foundation/Address.h"
#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "foundation/TextFiles.h"
#include "platform/PathAccess.h"
#include "run/AreaList.h"
#include "run/ChildCommand.h"
#include "run/Keywords.h"
#include "run/Log.h"
#include "run/ReadSettings.h"
#include "run/RouteLines.h"

namespace {

constexpr int kHighestBoard = 200;
constexpr int kHighestLogLevel = 6;
constexpr std::size_t kLongestAddress = 40;

constexpr int kCheckClean = 0;
constexpr int kCheckIoError = 1;
constexpr int kCheckStops = 2;
constexpr int kCheckWarnings = 8;

// The lines of a text file, read only when it is a regular file: a FIFO
// given as control or area file must reach the run's own reader whole.
bool ReadRegularLines(RunContext& ctx, const std::string& name, std::vector<std::string>& lines) {
  std::vector<DirEntry> found;
  if (!ctx.files().FindFiles(name, found).ok()) return false;
  // With no slash in the name, find_last_of gives npos and npos + 1 wraps to 0, so the whole name
  // is the leaf. The comparison ignores case, and a match that is not a regular file is refused
  // before anything opens it.
  const std::string leaf = UpperText(name.substr(name.find_last_of('/') + 1));
  for (const DirEntry& entry : found) {
    if (UpperText(entry.name) == leaf && !entry.isRegular) return false;
  }
  return ReadTextLines(ctx.files(), name, lines).ok();
}

// zone:net/node.point, any part but the node optional, and the point-net
// form node.pointnet/point of the NODE and MAP lines.
bool IsAddressWord(const std::string& word) {
  if (word.empty() || word.size() > kLongestAddress) return false;
  if (word.find_first_of("0123456789") == std::string::npos) return false;
  // [digits:][digits/][digits][.digits[/digits]]. Each part ends in a mark
  // no later part takes, so the first reading is the only one: no
  // backtracking (every link word of every area line comes here).
  std::size_t at = 0;
  // Moves i past a run of digits and returns how many there were. Callers pass the look-ahead
  // index next when the digits count only if the right mark follows, and at itself when they are
  // taken in any case.
  auto digits = [&](std::size_t& i) {
    const std::size_t from = i;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
    return i - from;
  };
  // Traced with 1:2/3.4, which has 7 characters: the zone moves at to 2, the net to 4, the node
  // digits to 5, and the dot with its point to 7, the size, so the word passes. With a plain 5
  // neither look-ahead finds its mark, at stays 0 and the digits are read as the node. A dot or a
  // second slash with no digit after it fails.
  std::size_t next = at;
  if (digits(next) > 0 && next < word.size() && word[next] == ':') at = next + 1;
  next = at;
  if (digits(next) > 0 && next < word.size() && word[next] == '/') at = next + 1;
  digits(at);
  if (at < word.size() && word[at] == '.') {
    next = at + 1;
    if (digits(next) == 0) return false;
    at = next;
    if (at < word.size() && word[at] == '/') {
      next = at + 1;
      if (digits(next) == 0) return false;
      at = next;
    }
  }
  return at == word.size();
}

// A link word of an area line: "*" (by message), then C, H or N, then the address.
bool IsLinkWord(std::string word) {
  // The order is fixed: one star, then one letter, so *H1:2/3 passes and H*1:2/3 does not. Only
  // capitals are tested, which works because AreaFile turns the whole line to upper case first.
  if (!word.empty() && word[0] == '*') word.erase(0, 1);
  if (!word.empty() && (word[0] == 'C' || word[0] == 'H' || word[0] == 'N')) word.erase(0, 1);
  return IsAddressWord(word);
}

bool IsNumberIn(const std::string& text, int lowest, int highest) {
  const std::string value = TrimSpaces(text);
  // Text that is no number is refused before it is converted. Both limits are inside the range:
  // with 1 and 200, the values 1 and 200 pass while 0 and 201 fail.
  if (!IsNumber(value)) return false;
  const int number = TextToInt(value);
  return number >= lowest && number <= highest;
}

bool StartsWith(const std::string& text, std::string_view start) {
  // compare clips the length to what text has, so a text shorter than start compares unequal
  // instead of reading past its end.
  return text.compare(0, start.size(), start) == 0;
}

// The directory keywords in the order the run checks them, with the field
// that ends up holding each.
struct DirectorySetting {
  // Must be written in capitals: Directories looks it up in directoryWhere_, whose keys are the
  // upper-cased keywords of the entries.
  const char* keyword;
  std::string RunSettings::*field;
};

constexpr DirectorySetting kDirectorySettings[] = {
    {"MAILPATH", &RunSettings::mailPath},       {"FILESPATH", &RunSettings::filesPath},
    {"OUTBOUNDPATH", &RunSettings::outboundPath}, {"BBSPATH", &RunSettings::bbsPath},
    {"QUARNPATH", &RunSettings::quarnPath},     {"BADMSGS", &RunSettings::badPath},
    {"DUPPATH", &RunSettings::dupPath},         {"EXPRESSMAIL", &RunSettings::expressPath},
    {"ARCHIVEPATH", &RunSettings::archivePath}, {"UNARCPATH", &RunSettings::unArcPath},
};

// One object serves one pass. The members gather places and tags while the entries are read, and
// Run moves findings_ out at its end, so a second Run on the same object would start with the
// places of the first.
class Checker {
 public:
  explicit Checker(RunContext& ctx) : ctx_(ctx) {}

  std::vector<ConfigFinding> Run() {
    const RunSettings& s = ctx_.settings;
    // Set before anything else, because findings that no single line can be blamed for fall back
    // to this path.
    controlPath_ = FullPath(ctx_, s.controlFile);
    std::vector<std::string> lines;
    if (ReadRegularLines(ctx_, s.controlFile, lines)) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // Everything from the first semicolon on is dropped, wherever it stands in the line. Lines
        // left empty are skipped but still counted, so the reported number is the one an editor
        // shows.
        const std::size_t comment = line.find(';');
        if (comment != std::string::npos) line.erase(comment);
        line = TrimSpaces(line);
        if (!line.empty()) Entry(line, controlPath_ + ":" + std::to_string(i + 1));
      }
    }
    // Taken after the control file, so when a parameter repeats a single-value keyword of the
    // file, the parameter is the one reported as the repeat that counts.
    const std::vector<std::string>& parameters = ctx_.run.parameters;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      Entry(parameters[i], "command line:" + std::to_string(i + 1));
    }
    // Has to follow both loops: the places it reports, directoryWhere_ and passwordWhere_, come
    // from the entries.
    Directories();
    if (s.pktSecurity && s.passwordFile.empty()) {
      Add(FindingKind::Fault, psWhere_.empty() ? controlPath_ : psWhere_,
          "PS without a PASSWORDFILE: packets are checked for their addresses only, not for passwords");
    }
    AreaFile();
    PasswordFile();
    // Possible only now, since AreaFile fills tags_. Both sides are in upper case, so the case
    // used in the RETAIN line does not matter.
    for (const auto& [where, tag] : retainTags_) {
      if (tags_.count(tag) == 0) Add(FindingKind::Note, where, "RETAIN for " + tag + ", which no area has");
    }
    return std::move(findings_);
  }

 private:
  void Add(FindingKind kind, const std::string& where, const std::string& message, bool parser = false) {
    findings_.push_back(ConfigFinding{kind, where, message, parser});
  }

  void Entry(const std::string& entry, const std::string& where) {
    const std::string keyword = UpperText(ExtractWord(entry, 1));
    // The exact lookup comes before the prefixes. A prefix such as T matches every word that
    // begins with it, and would otherwise swallow known keywords like one starting with that
    // letter.
    if (const KeywordInfo* info = FindKeyword(keyword)) {
      Known(*info, keyword, entry, where);
      return;
    }
    for (std::string_view prefix : PrefixKeywords()) {
      if (StartsWith(keyword, prefix)) {
        Prefixed(prefix, keyword, entry, where);
        return;
      }
    }
    Add(FindingKind::Fault, where,
        "unknown keyword " + keyword + "; nearest keyword " + std::string(NearestKeyword(keyword)), true);
  }

  void Known(const KeywordInfo& info, const std::string& keyword, const std::string& entry, const std::string& where) {
    if (info.singleValue) {
      // emplace leaves an existing entry alone, so seen holds the first place even for a third or
      // fourth repeat, and each repeat gets its own note.
      auto [seen, first] = firstSeen_.emplace(keyword, where);
      if (!first) Add(FindingKind::Note, where, keyword + " given again (first at " + seen->second + "); this one counts");
    }
    const std::string word2 = ExtractWord(entry, 2);
    switch (info.value) {
      case KeywordValue::None:
        if (keyword == "PS") psWhere_ = where;
        break;
      case KeywordValue::Directory:
        if (word2.empty()) {
          Add(FindingKind::Fault, where, keyword + " names no directory");
        } else {
          // Assignment overwrites, so the last place wins, in contrast to firstSeen_: the
          // directory in the settings is the one given last.
          directoryWhere_[keyword] = where;
        }
        break;
      case KeywordValue::Number:
        Number(keyword, word2, where);
        break;
      case KeywordValue::Text:
        Text(keyword, entry, where);
        break;
      case KeywordValue::Addresses:
        Addresses(keyword, entry, where, 2);
        break;
      case KeywordValue::Route: {
        // Word 1 is the keyword, word 2 the link and the rest are patterns. The tests do not
        // exclude each other: ROUTE alone yields two faults, one for the link, shown as (none),
        // and one for the lacking pattern.
        if (!IsAddressWord(word2)) Add(FindingKind::Fault, where, "ROUTE via link " + Shown(word2) + " is no address");
        if (WordCount(entry) < 3) Add(FindingKind::Fault, where, "ROUTE names no address pattern");
        for (int n = 3, words = WordCount(entry); n <= words; ++n) {
          RoutePattern pattern;
          const std::string word = ExtractWord(entry, n);
          if (!ParseRoutePattern(word, 1, pattern)) {
            Add(FindingKind::Fault, where, "ROUTE pattern " + word + " is no address pattern");
          }
        }
        break;
      }
    }
  }

  static std::string Shown(const std::string& word) { return word.empty() ? "(none)" : word; }

  void Number(const std::string& keyword, const std::string& value, const std::string& where) {
    if (keyword == "LOGLEVEL") {
      if (!IsNumberIn(value, 0, kHighestLogLevel)) {
        Add(FindingKind::Fault, where, "LOGLEVEL " + Shown(value) + " is no level from 0 to 6; the level stays 5");
      }
    } else if (keyword == "NETMAILBOARD") {
      // Two grades: text that is no number is a fault, while a number outside 1 to 200 is a stop.
      if (!IsNumber(TrimSpaces(value))) {
        Add(FindingKind::Fault, where, "NETMAILBOARD " + Shown(value) + " is no number");
      } else if (!IsNumberIn(value, 1, kHighestBoard)) {
        // CheckVarno compares this message with the text from TryStartUp to see whether the stop
        // is already blamed on a line. Change the wording in both places, or the same stop is
        // printed twice. The cast to 16 bits serves the same end, as TryStartUp prints the board
        // from a 16-bit value.
        const int board = TextToInt(TrimSpaces(value));
        // The run stops on it: the same text as there.
        Add(FindingKind::Stop, where,
            board == -1 ? "NetMailBoard not defined!"
                        : "NetMailBoard " + IntToText(static_cast<std::int16_t>(board)) +
                              " is not a board of the message base (1 to 200)!");
      }
    } else if (!IsNumberIn(value, 0, 32767)) {
      Add(FindingKind::Fault, where, keyword + " " + Shown(value) + " is no number from 0 to 32767");
    }
  }

  void Text(const std::string& keyword, const std::string& entry, const std::string& where) {
    const std::string word2 = ExtractWord(entry, 2);
    if (keyword == "ARCCOMMAND" || keyword == "UNARCCOMMAND") {
      std::string command;
      // The command is put together again from its words, joined by single blanks, and split as a
      // child command. The placeholders are then filled with a dummy x only to learn whether they
      // occur; the result is thrown away.
      for (int n = 2, words = WordCount(entry); n <= words; ++n) command += ExtractWord(entry, n) + " ";
      ChildCommand split = SplitChildCommand(command);
      if (!SubstitutePlaceholder(split, 'A', "x")) {
        Add(FindingKind::Fault, where, keyword + " has no %A for the bundle");
      }
      if (keyword == "ARCCOMMAND" && !SubstitutePlaceholder(split, 'F', "x")) {
        Add(FindingKind::Fault, where, "ARCCOMMAND has no %F for the packet");
      }
    } else if (keyword == "PASSWORDFILE") {
      passwordWhere_ = where;
    } else if (keyword == "RETAIN") {
      if (word2.empty()) {
        Add(FindingKind::Fault, where, "RETAIN names neither days nor an area");
      } else if (IsNumber(word2)) {
        // Days of all areas.
      } else {
        // Kept even when the days turn out wrong, so one line can give both a fault for its days
        // and a note for an unknown area. A second word that is a number never gets here: it is
        // taken as days.
        retainTags_.emplace_back(where, UpperText(word2));
        const std::string days = ExtractWord(entry, 3);
        if (!days.empty() && !IsNumber(days)) {
          Add(FindingKind::Fault, where, "RETAIN days " + days + " is no number");
        }
      }
    }
  }

  void Addresses(const std::string& keyword, const std::string& entry, const std::string& where, int first) {
    const int words = WordCount(entry);
    if (words < first) Add(FindingKind::Fault, where, keyword + " names no address");
    for (int n = first; n <= words; ++n) {
      const std::string word = ExtractWord(entry, n);
      if (!IsAddressWord(word)) Add(FindingKind::Fault, where, keyword + " word " + word + " is no address");
    }
  }

  // FA, FC, FL, QS and T take the rest of their word, and of the line, as
  // their value.
  void Prefixed(std::string_view prefix, const std::string& keyword, const std::string& entry,
                const std::string& where) {
    const std::size_t start = entry.find_first_not_of(' ');
    // Cut from the entry, not from the upper-cased keyword, so the value keeps its case and any
    // further words. QS3 gives 3; QS alone gives an empty text.
    const std::string rest = start + prefix.size() < entry.size() ? entry.substr(start + prefix.size()) : "";
    const std::string name(prefix);
    int distance = 0;
    const std::string_view nearest = NearestKeyword(keyword, &distance);
    if (rest.find(' ') != std::string::npos) {
      // This comes first because a value with blanks usually means words meant for something else;
      // the likeness to another keyword is tried only for a single word that goes on after the
      // prefix.
      Add(FindingKind::Fault, where, name + " takes \"" + rest + "\", blanks and all, as its value");
    } else if (keyword.size() > prefix.size() && nearest != prefix && distance <= 2) {
      Add(FindingKind::Fault, where,
          name + " takes this line with the value \"" + rest + "\"; it looks like " + std::string(nearest));
    }
    // QS alone is level 0.
    if (prefix == "QS" && !rest.empty() && rest.find(' ') == std::string::npos &&
        !IsNumberIn(rest, 0, kHighestLogLevel)) {
      // QS7 ends here, since 7 is above the highest level. A value with blanks was reported above
      // and does not get a second fault.
      Add(FindingKind::Fault, where, "QS" + rest + ": " + Shown(rest) + " is no level from 0 to 6");
    }
  }

  void Directories() {
    const RunSettings& s = ctx_.settings;
    for (const DirectorySetting& d : kDirectorySettings) {
      const std::string& directory = s.*d.field;
      // An empty field means that no directory is set, which is no finding. A missing directory is
      // a stop, but one that exists and cannot be written to is only a fault. The loop goes on
      // after a stop, so every missing directory is reported and not just the first.
      if (directory.empty()) continue;
      if (std::string(d.keyword) == "EXPRESSMAIL" && !s.expressMail) continue;
      // Filled in from another keyword when not given itself.
      auto given = directoryWhere_.find(d.keyword);
      const std::string where = given != directoryWhere_.end() ? given->second : controlPath_;
      if (!DirectoryFound(ctx_.files(), directory)) {
        Add(FindingKind::Stop, where, "Directory " + directory + " not found!");
      } else if (!DirectoryWritable(directory)) {
        Add(FindingKind::Fault, where, d.keyword + std::string(" directory ") + directory + " is not writable");
      }
    }
    if (!s.passwordFile.empty() && !FileExists(ctx_.files(), s.passwordFile)) {
      Add(FindingKind::Stop, passwordWhere_.empty() ? controlPath_ : passwordWhere_,
          "Password File Missing - (" + s.passwordFile + ")");
    }
  }

  void AreaFile() {
    const std::string& name = ctx_.settings.areaFile;
    std::vector<std::string> lines;
    if (!ReadRegularLines(ctx_, name, lines)) return;  // a stop, found by the run's own reader
    const std::string path = FullPath(ctx_, name);
    std::map<std::string, std::string> tagLines;
    // Starts at the second line, as LinkAddresses does: the first line of the area file is not
    // read as an area. The reported number is still i + 1.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::string line = UpperText(TrimSpaces(lines[i]));
      const std::size_t comment = line.find(';');
      if (comment != std::string::npos) line.erase(comment);
      // Skips blank and comment lines, lines that begin with a dash, and lines without both a
      // board and a tag.
      if (line.empty() || line[0] == '-' || WordCount(line) < 2) continue;
      const std::string where = path + ":" + std::to_string(i + 1);
      const std::string board = TrimSpaces(ExtractWord(line, 1));
      if (board != "P" && !IsNumberIn(board, 1, kHighestBoard)) {
        Add(FindingKind::Fault, where, "board " + board + " is outside 1 to 200; the area is pass-through (write P)");
      }
      // Tags are compared by their first 50 characters, so two longer ones that differ only after
      // that count as the same area.
      const std::string tag = CutText(ExtractWord(line, 2), 50);
      tags_.insert(tag);
      auto [seen, first] = tagLines.emplace(tag, where);
      if (!first) Add(FindingKind::Note, where, tag + " also on " + seen->second + "; the links of both lines count");
      for (int n = 3, words = WordCount(line); n <= words; ++n) {
        const std::string word = ExtractWord(line, n);
        if (IsLinkWord(word)) {
          links_.push_back(word);
        } else {
          Add(FindingKind::Fault, where, "link " + word + " of " + tag + " is no address");
        }
      }
    }
  }

  // The systems the area file names, as full addresses.
  std::set<std::string> LinkAddresses() {
    RunContext& ctx = ctx_;
    std::set<std::string> known;
    std::vector<std::string> lines;
    if (!ReadRegularLines(ctx, ctx.settings.areaFile, lines)) return known;
    // AddAreaLine builds its list in ctx.areas, and ctx may belong to a real run. The run's list
    // is therefore moved aside and put back below; a return added in between would leave the run
    // with the list built here.
    AreaList saved = std::move(ctx.areas);
    ctx.areas = AreaList{};
    for (std::size_t i = 1; i < lines.size(); ++i) AddAreaLine(ctx, lines[i], 2, 3);
    for (AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
      ForEachLink(area->links, [&](const LinkEntry& link) {
        known.insert(AddressText(NetAddress{link.zone, link.net, link.node, link.point}));
        return true;
      });
    }
    ctx.areas = std::move(saved);
    return known;
  }

  void PasswordFile() {
    const RunSettings& s = ctx_.settings;
    if (s.passwordFile.empty()) return;
    std::vector<std::string> lines;
    if (!ReadRegularLines(ctx_, s.passwordFile, lines)) return;
    const std::string path = FullPath(ctx_, s.passwordFile);
    const std::set<std::string> known = LinkAddresses();
    // The callback returns false to stop at the first own address, which is the primary one. With
    // no own address the zone stays 0.
    std::int16_t primaryZone = 0;
    ForEachLink(s.ownAddresses, [&](const LinkEntry& primary) {
      primaryZone = primary.zone;
      return false;
    });
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A blank line gives an empty word, and that test must stay ahead of the look at the first
      // character.
      const std::string word = ExtractWord(lines[i], 1);
      // Comment lines match no system, as they should.
      if (word.empty() || TrimSpaces(lines[i])[0] == ';') continue;
      const std::string where = path + ":" + std::to_string(i + 1);
      if (!IsAddressWord(word)) {
        Add(FindingKind::Fault, where, word + " is no address; the line matches no system");
        continue;
      }
      NetAddress address;
      std::int16_t pointNet = 0;
      ParseAddress(word, address, pointNet);
      // The known addresses are compared as full text, so a word without a zone needs one first:
      // with primary zone 2, the word 5/6 is looked up as 2:5/6.
      if (address.zone == 0) address.zone = primaryZone;
      if (known.count(AddressText(address)) == 0) {
        Add(FindingKind::Note, where, "password for " + AddressText(address) + ", which no area links");
      }
    }
  }

  RunContext& ctx_;
  std::vector<ConfigFinding> findings_;
  std::string controlPath_;
  // Empty until such an entry is met; findings then name controlPath_ instead. The same goes for
  // passwordWhere_.
  std::string psWhere_;
  std::string passwordWhere_;
  std::map<std::string, std::string> firstSeen_;
  std::map<std::string, std::string> directoryWhere_;
  // A list and not a map, so that two RETAIN lines for the same unknown area each get their note,
  // in the order they were read.
  std::vector<std::pair<std::string, std::string>> retainTags_;
  std::set<std::string> tags_;
  std::vector<std::string> links_;
};

const char* KindText(FindingKind kind) {
  switch (kind) {
    case FindingKind::Stop:
      return "error";
    case FindingKind::Fault:
      return "warning";
    case FindingKind::Note:
      return "note";
  }
  // Reached by none of the three kinds. A kind added without a case would be printed with nothing
  // between its colons.
  return "";
}

// The stop a run meets at start-up, by the run's own readers on a context
// that writes nothing and shows nothing. Empty if none.
struct StartUpStop {
  std::string text;
  bool ioError = false;
};

StartUpStop TryStartUp(RunContext& quiet) {
  StartUpStop stop;
  try {
    // These readers also fill quiet.settings, which CheckVarno goes on to use. The first stop ends
    // the try block, so one call reports one stop at most.
    ReadSettings(quiet);
    ReadAreaFile(quiet);
    const std::int16_t board = quiet.settings.netMailBoard;
    if (board == -1) FatalError(quiet, 2, "NetMailBoard not defined!");
    if (board < 1 || board > kHighestBoard) {
      FatalError(quiet, 2, "NetMailBoard " + IntToText(board) + " is not a board of the message base (1 to 200)!");
    }
    for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "USERS.BBS"}) {
      const std::string path = FullPath(quiet, quiet.settings.bbsPath + name);
      const std::string reason = OpenFailureReason(path, true);
      if (!reason.empty()) FatalError(quiet, 2, "Unable to open " + quiet.settings.bbsPath + name + "! (" + reason + ")");
    }
  } catch (const RunTermination& termination) {
    // Only this code means a fault in the configuration, with its text left in fatalText. Any
    // other termination is marked as an I/O error, which CheckVarno reports as a failed check and
    // not as a finding.
    if (termination.code == kConfigurationFatalCode) {
      stop.text = quiet.run.fatalText;
    } else {
      stop.ioError = true;
      stop.text = ErrorText(termination.code);
    }
  }
  return stop;
}

}  // namespace

std::vector<ConfigFinding> FindConfigurationFaults(RunContext& ctx) { return Checker(ctx).Run(); }

void LogConfigurationFaults(RunContext& ctx) {
  for (const ConfigFinding& finding : FindConfigurationFaults(ctx)) {
    // Findings of kind Stop are left out as well; only faults pass this test.
    if (finding.kind == FindingKind::Fault && !finding.loggedByParser) {
      LogLine(ctx, 2, finding.where + ": " + finding.message);
    }
  }
}

int CheckVarno(RunContext& ctx) {
  CapturingConsole silent;
  // Everything but the console is shared with the caller, so the readers see the same files while
  // their screen output is captured. The findings go to the caller's own console further down.
  Platform quietPlatform{ctx.platform.files, ctx.platform.clock, silent, ctx.platform.userBreak,
                         ctx.platform.system, ctx.platform.programs};
  // No log file: the check writes nothing.
  auto quiet = std::make_unique<RunContext>(quietPlatform);
  quiet->run.parameters = ctx.run.parameters;
  // Must run before FindConfigurationFaults, which works from the settings it leaves in the quiet
  // context.
  StartUpStop stop = TryStartUp(*quiet);

  std::vector<ConfigFinding> findings;
  // Read as far as the run got: with the control file unreadable only the
  // parameters can be checked.
  findings = FindConfigurationFaults(*quiet);
  const std::string controlPath = FullPath(*quiet, quiet->settings.controlFile);
  if (!stop.text.empty()) {
    bool blamed = false;
    for (const ConfigFinding& finding : findings) {
      // Equal text means that a finding already ties this stop to a place, which tells the user
      // more than the bare stop would.
      if (finding.kind == FindingKind::Stop && finding.message == stop.text) blamed = true;
    }
    if (!blamed && !stop.ioError) {
      // A file that will not open names itself in the second line's path.
      std::string where = controlPath;
      std::string text = stop.text;
      // Example: two blanks followed by "areas.bbs: no access" has its colon at 11, so where
      // becomes areas.bbs and the text "cannot be opened: no access". Text of another form keeps
      // the control file as its place.
      if (text.size() > 2 && text.compare(0, 2, "  ") == 0) {
        const std::size_t colon = text.find(": ", 2);
        if (colon != std::string::npos) {
          where = text.substr(2, colon - 2);
          text = "cannot be opened: " + text.substr(colon + 2);
        }
      }
      // Put in front so that what stops the run is read first. It is counted below like the others
      // and so leads to the exit code for stops.
      findings.insert(findings.begin(), ConfigFinding{FindingKind::Stop, where, text});
    }
  }

  int stops = 0;
  int faults = 0;
  int notes = 0;
  Console& console = ctx.platform.console;
  for (const ConfigFinding& finding : findings) {
    console.Write(finding.where + ": " + KindText(finding.kind) + ": " + finding.message + "\n");
    if (finding.kind == FindingKind::Stop) ++stops;
    if (finding.kind == FindingKind::Fault) ++faults;
    if (finding.kind == FindingKind::Note) ++notes;
  }
  if (stop.ioError) console.Write(controlPath + ": the check could not read its files: " + stop.text + "\n");
  console.Write("varno --check: " + std::to_string(stops) + " errors, " + std::to_string(faults) + " warnings, " +
                std::to_string(notes) + " notes\n");
  console.Drain();
  // The order sets the precedence: a check that could not read its files outranks stops, and stops
  // outrank warnings. Notes never change the result.
  if (stop.ioError) return kCheckIoError;
  if (stops > 0) return kCheckStops;
  return faults > 0 ? kCheckWarnings : kCheckClean;
}
