#include <cstdint>
#include <string>

#include "foundation/Address.h"
#include "foundation/FileIo.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"
#include "run/Keywords.h"
#include "run/Log.h"
#include "run/ReadSettings.h"

namespace {

constexpr std::size_t kSysopNameMax = 35;
constexpr std::size_t kCommandMax = 255;
constexpr std::int16_t kHighestLogLevel = 6;

struct SwitchKeyword {
  const char* keyword;
  bool RunSettings::*field;
};

// Compared as whole words, so NE does not catch NETMAILBOARD and S does not catch SYSOP; the order
// of the rows is free.
constexpr SwitchKeyword kSwitches[] = {
    {"C", &RunSettings::cleanSigs},     {"EE", &RunSettings::echoExport},
    {"EF", &RunSettings::echoForward},  {"EI", &RunSettings::echoImport},
    {"ES", &RunSettings::echoSecurity}, {"EP", &RunSettings::echoPacket},
    {"NE", &RunSettings::netExport},    {"NF", &RunSettings::netForward},
    {"NI", &RunSettings::netImport},    {"NOPATH", &RunSettings::noPath},
    {"NOSEENBY", &RunSettings::noSeenBy}, {"NP", &RunSettings::netPacket},
    {"NS", &RunSettings::netSecurity},  {"OMMM", &RunSettings::ommmMode},
    {"PA", &RunSettings::pktArchive},   {"PF", &RunSettings::pktForward},
    {"PI", &RunSettings::pktImport},    {"PS", &RunSettings::pktSecurity},
    {"PU", &RunSettings::pktUnarchive}, {"S", &RunSettings::scanBad},
};

// Directory keywords that set nothing but their own field.
struct DirectoryKeyword {
  const char* keyword;
  std::string RunSettings::*field;
};

// Assigned without a look at the old value, so an explicit QUARNPATH, UNARCPATH or ARCHIVEPATH
// wins over the fallback from BBSPATH, FILESPATH or OUTBOUNDPATH whichever comes first.
constexpr DirectoryKeyword kDirectories[] = {
    {"ARCHIVEPATH", &RunSettings::archivePath}, {"BADMSGS", &RunSettings::badPath},
    {"DUPPATH", &RunSettings::dupPath},         {"UNARCPATH", &RunSettings::unArcPath},
    {"QUARNPATH", &RunSettings::quarnPath},
};

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The entry from the character after its first `letters` letters, as written.
// The keyword is the first word, so blanks in front of it are skipped too.
std::string RestAfter(const std::string& entry, std::size_t letters) {
  std::size_t start = entry.find_first_not_of(' ');
  // A blank entry, or one that ends with its keyword, gives an empty string: T with 1 letter
  // leaves nothing, while FA/bbs/AREAS.BBS with 2 gives /bbs/AREAS.BBS.
  if (start == std::string::npos || start + letters >= entry.size()) return "";
  return entry.substr(start + letters);
}

// Words 2 to last, each followed by one blank.
std::string WordsFromSecond(const std::string& entry) {
  std::string joined;
  for (int n = 2, last = WordCount(entry); n <= last; ++n) joined += ExtractWord(entry, n) + " ";
  return joined;
}

std::int16_t HeldToLogLevels(std::int16_t level) {
  if (level < 0) return 0;
  return level > kHighestLogLevel ? kHighestLogLevel : level;
}

// A word without a zone takes the zone of the address before it, even one from an earlier NODE
// entry, or 1 if there is none: NODE 2:234/5 234/6 stores both in zone 2.
void AddOwnAddresses(RunSettings& settings, const std::string& entry) {
  const LinkChunk* last = settings.ownAddresses.get();
  while (last != nullptr && last->next) last = last->next.get();
  std::int16_t defaultZone = 1;
  if (last != nullptr && last->count > 0) {
    defaultZone = last->entries[static_cast<std::size_t>(last->count - 1)].zone;
  }
  for (int n = 2, words = WordCount(entry); n <= words; ++n) {
    LinkEntry& own = AddLinkEntry(settings.ownAddresses);
    ParseAddress(ExtractWord(entry, n), own);
    if (own.zone == 0) own.zone = defaultZone;
    defaultZone = own.zone;
  }
}

std::int16_t PrimaryZone(const RunSettings& settings) {
  std::int16_t zone = 1;
  ForEachLink(settings.ownAddresses, [&](const LinkEntry& primary) {
    zone = primary.zone;
    return false;
  });
  return zone;
}

void AddPointNetMappings(RunSettings& settings, const std::string& entry) {
  std::int16_t defaultZone = PrimaryZone(settings);
  for (int n = 2, words = WordCount(entry); n <= words; ++n) {
    LinkEntry mapping;
    ParseAddress(ExtractWord(entry, n), mapping);
    if (mapping.zone != 0) {
      defaultZone = mapping.zone;
    } else {
      mapping.zone = defaultZone;
    }
    if (mapping.pointNet > 0) AddLinkEntry(settings.pointNetMap) = mapping;
  }
}

// Addresses without a zone take the one before them, the first the primary
// address's; a word that names no node is skipped.
// Addresses of a keyword line, each zone defaulting to the one before (the
// first to our primary zone).
void AddAddressList(RunSettings& settings, const std::string& entry, LinkChain& chain) {
  std::int16_t defaultZone = PrimaryZone(settings);
  for (int n = 2, words = WordCount(entry); n <= words; ++n) {
    LinkEntry link;
    ParseAddress(ExtractWord(entry, n), link);
    if (link.zone != 0) {
      defaultZone = link.zone;
    } else {
      link.zone = defaultZone;
    }
    if (link.net != 0 || link.node != 0) AddLinkEntry(chain) = link;
  }
}

// ROUTE <via-link> <pattern>...: a line without a via node or a valid
// pattern is logged and dropped, a bad pattern alone is skipped.
void AddRouteLine(RunContext& ctx, const std::string& entry, const std::string& prefix) {
  RunSettings& settings = ctx.settings;
  RouteLine line;
  LinkEntry via;
  ParseAddress(ExtractWord(entry, 2), via);
  if (via.zone == 0) via.zone = PrimaryZone(settings);
  line.via = NetAddress{via.zone, via.net, via.node, via.point};
  for (int n = 3, words = WordCount(entry); n <= words; ++n) {
    RoutePattern pattern;
    const std::string word = ExtractWord(entry, n);
    if (ParseRoutePattern(word, via.zone, pattern)) {
      line.patterns.push_back(pattern);
    } else {
      LogLine(ctx, 2, "Bad ROUTE pattern " + word + ": " + entry);
    }
  }
  if ((via.net == 0 && via.node == 0) || line.patterns.empty()) {
    LogLine(ctx, 2, prefix + entry);
    return;
  }
  settings.routeLines.push_back(std::move(line));
}

// Applies a keyword that takes no value or a one-word value; false if the
// keyword is none of them.
bool ApplyExactKeyword(RunSettings& s, const std::string& keyword, const std::string& entry) {
  for (const SwitchKeyword& sw : kSwitches) {
    if (keyword == sw.keyword) {
      s.*sw.field = true;  // switches can only be turned on
      return true;
    }
  }
  for (const DirectoryKeyword& d : kDirectories) {
    if (keyword == d.keyword) {
      s.*d.field = DirectoryValue(ExtractWord(entry, 2));
      return true;
    }
  }
  const std::string word2 = ExtractWord(entry, 2);
  if (keyword == "ARCCOMMAND") {
    std::string command = WordsFromSecond(entry);
    while (!command.empty() && command.back() == ' ') command.pop_back();
    s.arcCommand = CutText(command, kCommandMax);
  } else if (keyword == "UNARCCOMMAND") {
    // The unarchiver's target directory is appended directly behind it.
    s.unArcCommand = CutText(WordsFromSecond(entry), kCommandMax);
  } else if (keyword == "BBSPATH") {
    s.bbsPath = DirectoryValue(word2);
    if (s.quarnPath.empty()) s.quarnPath = s.bbsPath;
  } else if (keyword == "FILESPATH") {
    s.filesPath = DirectoryValue(word2);
    if (s.unArcPath.empty()) s.unArcPath = s.filesPath;
  } else if (keyword == "OUTBOUNDPATH") {
    s.outboundPath = DirectoryValue(word2);
    if (s.archivePath.empty()) s.archivePath = s.outboundPath;
  } else if (keyword == "MAILPATH") {
    s.mailPath = UpperText(DirectoryValue(word2));
  } else if (keyword == "EXPRESSMAIL") {
    s.expressPath = DirectoryValue(word2);
    s.expressMail = true;
  } else if (keyword == "LOGLEVEL") {
    const std::string level = TrimSpaces(word2);
    if (IsNumber(level)) s.fileLogLevel = TextToInt(level);
    s.fileLogLevel = HeldToLogLevels(s.fileLogLevel);
  } else if (keyword == "MAP") {
    AddPointNetMappings(s, entry);
  } else if (keyword == "MAXPKT") {
    s.maxPacketKB = TextToInt(word2);
  } else if (keyword == "ATTACHLINKS") {
    AddAddressList(s, entry, s.attachLinks);
  } else if (keyword == "CHILDLIMIT") {
    s.childLimitMinutes = TextToInt(word2);
  } else if (keyword == "MAXARC") {
    s.maxArchiveKB = TextToInt(word2);
  } else if (keyword == "NETMAILBOARD") {
    s.netMailBoard = TextToInt(word2);
  } else if (keyword == "NODE") {
    AddOwnAddresses(s, entry);
  } else if (keyword == "PKT2PLUS") {
    AddAddressList(s, entry, s.pkt2PlusLinks);
  } else if (keyword == "PASSWORDFILE") {
    s.passwordFile = word2;
  } else if (keyword == "PC") {
    s.flavour = kFlavourCrash;
  } else if (keyword == "PH") {
    s.flavour = kFlavourHold;
  } else if (keyword == "QB") {
    s.beepText = " <Ding>";
  } else if (keyword == "RETAIN") {
    // Read by the signature cleaning straight from the control file.
  } else if (keyword == "SYSOP") {
    s.sysopName = CutText(CapitalizeWords(TrimSpaces(RestAfter(entry, 5))), kSysopNameMax);
  } else {
    return false;
  }
  return true;
}

// Keywords written as one word with their value, as in FA/bbs/AREAS.BBS; the
// value is kept exactly as written.
bool ApplyPrefixKeyword(RunSettings& s, const std::string& keyword, const std::string& entry) {
  // The match uses the upper-cased keyword but the value comes from the entry, so fa/bbs/areas.bbs
  // is accepted and keeps its lower-case path.
  if (StartsWith(keyword, "FA")) {
    s.areaFile = RestAfter(entry, 2);
  } else if (StartsWith(keyword, "FC")) {
    s.controlFile = RestAfter(entry, 2);
  } else if (StartsWith(keyword, "FL")) {
    s.listFile = RestAfter(entry, 2);
  } else if (StartsWith(keyword, "QS")) {
    s.screenLogLevel = HeldToLogLevels(TextToInt(RestAfter(entry, 2)));
  } else if (StartsWith(keyword, "T")) {
    // T alone switches the report on and keeps the current file name. A longer word beginning with
    // T that got this far is read as T plus a name: TREPORT.TXT gives REPORT.TXT.
    s.trafficReport = true;
    const std::string reportFile = RestAfter(entry, 1);
    if (!reportFile.empty()) s.reportFile = reportFile;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void ParseSetting(RunContext& ctx, const std::string& entry, const std::string& prefix, const std::string& where) {
  const std::string keyword = UpperText(ExtractWord(entry, 1));
  // No exact keyword begins with the letters of a prefix keyword, so trying
  // the exact ones first gives the same first match as the keyword table.
  if (keyword == "ROUTE") {
    AddRouteLine(ctx, entry, prefix);
    return;
  }
  if (ApplyExactKeyword(ctx.settings, keyword, entry)) return;
  if (ApplyPrefixKeyword(ctx.settings, keyword, entry)) return;
  LogLine(ctx, 2, prefix + entry);
  LogLine(ctx, 2, "  " + (where.empty() ? std::string("command line") : where) + ": nearest keyword " +
                      std::string(NearestKeyword(keyword)));
}
