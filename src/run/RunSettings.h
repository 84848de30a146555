#ifndef VARNO_RUN_RUNSETTINGS_H_
#define VARNO_RUN_RUNSETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/LinkChunk.h"
#include "foundation/MessageAttributes.h"
#include "run/RouteLines.h"

// MAXPKT when the control file gives none or 0.
inline constexpr std::int32_t kDefaultMaxPacketKB = 360;

// Every setting of a run, from the control file and the command line. Filled
// at start-up and read-only afterwards, except the point-net data that the
// point-net map completes. Directory values end in exactly one "/" once set.
struct RunSettings {
  std::string sysopName = "Sysop";     // SYSOP, max 35
  std::int16_t netMailBoard = -1;      // NETMAILBOARD; -1 undefined
  std::string mailPath;                // MAILPATH, upper case
  std::string filesPath;               // FILESPATH
  std::string archivePath;             // ARCHIVEPATH
  std::string outboundPath;            // OUTBOUNDPATH
  std::string bbsPath;                 // BBSPATH
  std::string quarnPath;               // QUARNPATH
  std::string dupPath;                 // DUPPATH (optional)
  std::string badPath;                 // BADMSGS (optional)
  std::string unArcPath;               // UNARCPATH
  std::string expressPath;             // EXPRESSMAIL
  bool expressMail = false;
  std::string passwordFile;            // PASSWORDFILE
  std::string areaFile = "AREAS.BBS";  // FA (paths are never cut)
  std::string listFile;                // FL
  std::string controlFile = "VARNO.CTL";  // FC
  std::string reportFile;              // T
  std::string arcCommand;              // ARCCOMMAND, max 255
  std::string unArcCommand;            // UNARCCOMMAND, max 255
  std::uint8_t flavour = 0;            // PC 1 crash, PH 9 hold
  std::int16_t fileLogLevel = 5;       // LOGLEVEL
  std::int16_t screenLogLevel = 6;     // QS
  std::string beepText = "\x07";       // QB sets " <Ding>"
  std::int32_t maxPacketKB = kDefaultMaxPacketKB;  // MAXPKT
  std::int32_t maxArchiveKB = 1024;    // MAXARC
  std::int32_t childLimitMinutes = 10; // CHILDLIMIT: an archiver or unarchiver running longer is killed
  bool ommmMode = false;               // OMMM
  bool noSeenBy = false;               // NOSEENBY
  bool noPath = false;                 // NOPATH
  LinkChain ownAddresses = std::make_unique<LinkChunk>();  // NODE; first entry is primary
  LinkChain pointNetMap;               // MAP
  LinkChain pkt2PlusLinks;             // PKT2PLUS: links sent type-2+ headers
  LinkChain attachLinks;               // ATTACHLINKS: links whose netmail may route files through us
  std::vector<RouteLine> routeLines;   // ROUTE, in file order

  bool pktForward = false;     // PF
  bool pktArchive = false;     // PA
  bool pktUnarchive = false;   // PU
  bool pktSecurity = false;    // PS
  bool pktImport = false;      // PI
  bool netImport = false;      // NI
  bool netExport = false;      // NE
  bool netForward = false;     // NF
  bool netSecurity = false;    // NS
  bool netPacket = false;      // NP
  bool echoImport = false;     // EI
  bool echoExport = false;     // EE
  bool echoForward = false;    // EF
  bool echoSecurity = false;   // ES
  bool echoPacket = false;     // EP
  bool cleanSigs = false;      // C
  bool scanBad = false;        // S
  bool trafficReport = false;  // T
};

// The first own address, the primary one; all zero when none is defined.
inline LinkEntry PrimaryAddress(const RunSettings& settings) {
  LinkEntry primary;
  ForEachLink(settings.ownAddresses, [&](const LinkEntry& entry) {
    primary = entry;
    return false;
  });
  return primary;
}

#endif  // VARNO_RUN_RUNSETTINGS_H_
