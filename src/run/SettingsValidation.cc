/*
 * Checks the finished settings before a run works with them: the address and archiver commands
 * first, then that the directories exist, then that paths with different roles do not coincide.
 * The first violation goes to FatalError with code 2, so later checks build on earlier ones, such
 * as mandatory paths being non-empty by the time they are compared.
 */
#include <string>
#include <vector>

#include "foundation/Address.h"
#include "foundation/FileIo.h"
#include "foundation/Text.h"
#include "run/Log.h"
#include "run/ReadSettings.h"

namespace {

// Compares text only, ignoring case: both sides need the same trailing "/", and two unset paths
// count as equal, which callers must allow for.
bool SameDirectory(const std::string& a, const std::string& b) { return UpperText(a) == UpperText(b); }

// The outbound directory or one of its zone directories (outbound + ".zzz").
bool OutboundDirectory(const std::string& directory, const std::string& outbound) {
  if (SameDirectory(directory, outbound)) return true;
  std::string d = UpperText(directory);
  // Swaps the trailing "/" for a dot: "/OUT/" gives "/OUT.", the common start of the zone
  // directories.
  std::string base = UpperText(outbound.substr(0, outbound.empty() ? 0 : outbound.size() - 1)) + ".";
  if (d.size() <= base.size() + 1 || d.compare(0, base.size(), base) != 0) return false;
  // The first "/" after the prefix must be the last character: "/OUT.002/" passes, "/OUT.002/SUB/"
  // does not. The extension itself is not checked for being a zone number.
  return d.find('/', base.size()) == d.size() - 1;
}

// A directory we toss packets from must never be one we write outgoing
// packets into, or a run would toss its own output.
void CheckNotOutgoing(RunContext& ctx, const std::string& directory, const std::string& label) {
  const RunSettings& s = ctx.settings;
  if (SameDirectory(directory, s.archivePath)) {
    FatalError(ctx, 2, label + " may not be the same as the Archive Path");
  }
  if (OutboundDirectory(directory, s.outboundPath)) {
    FatalError(ctx, 2, label + " may not be an Outbound directory");
  }
}

}  // namespace

void CheckDirectory(RunContext& ctx, const std::string& directory, const std::string& message) {
  // `message` serves only the unset case; a directory that is set but missing gets its own text.
  // Callers that have already ruled out an empty path can therefore pass "".
  if (directory.empty()) FatalError(ctx, 2, message);
  if (!DirectoryFound(ctx.files(), directory)) FatalError(ctx, 2, "Directory " + directory + " not found!");
}

void ValidateSettings(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  // Must precede PrimaryAddress, which returns an all-zero entry for an empty list.
  if (CountLinks(s.ownAddresses) == 0) FatalError(ctx, 2, "Address Not Defined!");
  const LinkEntry primary = PrimaryAddress(s);
  if (s.pktArchive && s.arcCommand.empty()) {
    FatalError(ctx, 2, "No ARCing command specified in control file!");
  }
  if (s.pktUnarchive && s.unArcCommand.empty()) {
    FatalError(ctx, 2, "No UnARCing command specified in control file!");
  }

  CheckDirectory(ctx, s.mailPath, "Network mail path not specified!");
  CheckDirectory(ctx, s.filesPath, "Network files path not specified!");
  CheckDirectory(ctx, s.outboundPath, "Outbound area path not specified!");
  CheckDirectory(ctx, s.bbsPath, "BBS path not specified!");
  // The rest are optional and checked only when set, or were filled in from
  // one of the mandatory paths above, so they are never empty here.
  CheckDirectory(ctx, s.quarnPath, "QuarnPath not defined!");
  if (!s.badPath.empty()) CheckDirectory(ctx, s.badPath, "");
  if (!s.dupPath.empty()) CheckDirectory(ctx, s.dupPath, "");
  if (s.expressMail) CheckDirectory(ctx, s.expressPath, "ExpressPath not defined!");
  CheckDirectory(ctx, s.archivePath, "ArchivePath not defined!");
  CheckDirectory(ctx, s.unArcPath, "UnArcPath not defined!");

  NetAddress shown{primary.zone, primary.net, primary.node, primary.point};
  ScreenLine(ctx, "  Operating as node " + AddressText(shown));

  // An unset bad or duplicate path cannot match here, since the mail path is known to be set by
  // now.
  if (SameDirectory(s.mailPath, s.badPath)) {
    FatalError(ctx, 2, "Bad Message Path may not be the same as the Net Mail Path");
  }
  if (SameDirectory(s.mailPath, s.dupPath)) {
    FatalError(ctx, 2, "Duplicate Message Path may not be the same as the Net Mail Path");
  }
  // Both paths are optional and two empty ones compare equal, so without the second test a run
  // using neither would be refused.
  if (SameDirectory(s.badPath, s.dupPath) && !s.dupPath.empty()) {
    FatalError(ctx, 2, "Duplicate Message Path may not be the same as the Bad Messages Path");
  }
  // Compared even with express mail off, so a configured express path that clashes is refused
  // regardless of the switch.
  if (SameDirectory(s.expressPath, s.filesPath)) {
    FatalError(ctx, 2, "Net File Path may not be the same as the Express Mail path");
  }
  if (SameDirectory(s.expressPath, s.unArcPath)) {
    FatalError(ctx, 2, "UnArcPath may not be the same as the Express Mail path");
  }
  CheckNotOutgoing(ctx, s.filesPath, "Net File Path");
  CheckNotOutgoing(ctx, s.unArcPath, "UnArcPath");
  if (s.expressMail) CheckNotOutgoing(ctx, s.expressPath, "Express Mail path");
}
