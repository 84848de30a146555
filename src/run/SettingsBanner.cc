/*
 * Prints the run's switches as a table, then one line for each special mode that is on. It reads
 * the settings without changing them, but it also checks that a configured password file exists,
 * so showing the banner can end the run.
 */
#include <string>

#include "foundation/FileIo.h"
#include "foundation/Text.h"
#include "run/Log.h"
#include "run/ReadSettings.h"

namespace {

// Right-aligned in `width` columns; a longer text is not cut.
std::string Cell(const std::string& text, std::size_t width) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text longer
  // than the column.
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// A lone string literal would also land here, converted to bool, so text cells must pass their
// width.
std::string Cell(bool value) { return Cell(BoolText(value), 10); }

void ShowSwitchTable(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  ScreenLine(ctx, "\nCommand Line Options:");
  ScreenLine(ctx, std::string(12, ' ') + Cell("Net Mail", 10) + Cell("Echo Mail", 11) + Cell("Packet", 8));
  ScreenLine(ctx, Cell("Security", 10) + Cell(s.netSecurity) + Cell(s.echoSecurity) + Cell(s.pktSecurity) +
                        Cell("Archive", 20) + Cell(s.pktArchive));
  ScreenLine(ctx, Cell("Import", 10) + Cell(s.netImport) + Cell(s.echoImport) + Cell(s.pktImport) +
                        Cell("Crash", 20) + Cell(s.flavour == kFlavourCrash));
  // Packets have no export switch; the ten blanks fill that column and keep "Hold" in line with
  // the labels above and below.
  ScreenLine(ctx, Cell("Export", 10) + Cell(s.netExport) + Cell(s.echoExport) + std::string(10, ' ') +
                        Cell("Hold", 20) + Cell(s.flavour == kFlavourHold));
  // The packet column of this row shows the packet forward switch, which is why the "Forward" row
  // ends after two values.
  ScreenLine(ctx, Cell("Packet", 10) + Cell(s.netPacket) + Cell(s.echoPacket) + Cell(s.pktForward) +
                        Cell("UnArchive", 20) + Cell(s.pktUnarchive));
  ScreenLine(ctx, Cell("Forward", 10) + Cell(s.netForward) + Cell(s.echoForward));
}

}  // namespace

void ShowSettingsBanner(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  ShowSwitchTable(ctx);
  ScreenLine(ctx, std::string("SEEN-BY lines will ") + (s.noSeenBy ? "NOT " : "") +
                        "be imported.  PATH lines will " + (s.noPath ? "NOT " : "") + "be imported");
  if (!s.passwordFile.empty()) {
    if (!FileExists(ctx.files(), s.passwordFile)) {
      FatalError(ctx, 2, "Password File Missing - (" + s.passwordFile + ")");
    }
    ScreenLine(ctx, "Using Password File " + s.passwordFile);
  }
  if (s.expressMail) ScreenLine(ctx, "Processing Express Mail");
  // Any beep text other than the default counts as quiet mode.
  if (s.beepText != "\x07") ScreenLine(ctx, "Running in Quiet Mode");
  if (s.scanBad) ScreenLine(ctx, "Scanning Bad Message Area");
  if (s.cleanSigs) ScreenLine(ctx, "Cleaning Signatures");
  if (s.trafficReport) ScreenLine(ctx, "Generating Traffic Report");
  ScreenLine(ctx, "");
}
