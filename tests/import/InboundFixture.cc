/*
 * Sets up the directories and addresses of the test node. Configure is applied to the fixture's
 * own context and to the runs made by NewRun, so they work on the same paths; those runs also
 * share the fixture's clock, console and system.
 */
#include "import/InboundFixture.h"

#include <algorithm>
#include <filesystem>

#include "foundation/Address.h"

InboundFixture::InboundFixture() {
  in = MakeDir("in");
  quarn = MakeDir("quarn");
  Configure(ctx);
}

std::unique_ptr<RunContext> InboundFixture::NewRun(FileSystem& fileSystem) {
  auto run = std::make_unique<RunContext>(Platform{fileSystem, clock, console, userBreak, system});
  Configure(*run);
  return run;
}

void InboundFixture::Configure(RunContext& run) {
  run.run.logFile = dir + "Varno.log";
  RunSettings& s = run.settings;
  s.filesPath = in;
  s.unArcPath = in;
  s.quarnPath = quarn;
  // Emptying the chain first keeps a second Configure on the same context from adding both
  // addresses again.
  FreeLinkChain(s.ownAddresses);
  ParseAddress("2:250/10", AddLinkEntry(s.ownAddresses));
  ParseAddress("2:250/10.5", AddLinkEntry(s.ownAddresses));
}

std::vector<std::string> InboundFixture::Names(const std::string& directory) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir + directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
