#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "import/Unpack.h"
#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"

namespace {

using Texts = std::vector<std::string>;

bool Installed(const std::string& program) {
  return std::filesystem::exists("/usr/bin/" + program) || std::filesystem::exists("/bin/" + program);
}

struct Archiver {
  const char* program;
  const char* pack;
  const char* unpack;
  std::string magic;
};

// Bundles made by Debian's archivers through the archive pass, one packet
// added to an announced bundle by a second pass, then unpacked by the
// counterpart through the unpacking phase.
class RealArchiverTest : public OutboundFixture, public ::testing::WithParamInterface<Archiver> {};

TEST_P(RealArchiverTest, BundleRoundTrip) {
  const Archiver& a = GetParam();
  if (!Installed(a.program)) {
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << a.program << " is not installed";
    GTEST_SKIP() << a.program << " is not installed";
  }
  RunContext run(Platform{files, clock, console, userBreak, RealSystem(), RealProgramRunner()});
  Configure(run);
  run.settings.ommmMode = true;
  run.settings.pktArchive = true;
  run.settings.arcCommand = a.pack;
  run.settings.unArcCommand = a.unpack;
  std::string unarc = MakeDir("unarc dir");  // a blank in the path stays one argument
  run.settings.unArcPath = unarc;

  Prepare(2, 250, 20, 2, "r");
  SendPreparedPackets(run);
  Prepare(2, 250, 20, 1, "s");
  SendPreparedPackets(run);
  std::string bundle = ReadFile("out/0000FFF6.MO0");
  ASSERT_GE(bundle.size(), a.magic.size()) << a.program;
  EXPECT_EQ(bundle.substr(0, a.magic.size()), a.magic) << a.program;
  EXPECT_EQ(Listing("out"), (Texts{"0000FFF6.MO0", "00FA0014.FLO"})) << a.program;
  EXPECT_EQ(ReadFile("out/00FA0014.FLO"), "#" + Path("out/0000FFF6.MO0") + "\r\n");

  std::filesystem::rename(Path("out/0000FFF6.MO0"), Path("in/0000FFF6.MO0"));
  std::vector<std::string> tossed;
  UnpackBundles(run, [&](RunContext&, const std::string& directory, bool) { tossed.push_back(directory); });
  EXPECT_EQ(tossed, Texts{unarc}) << a.program;
  Texts texts;
  for (const std::string& name : Listing("unarc dir")) {
    for (const std::string& t : Messages(ReadFile("unarc dir/" + name))) texts.push_back(t);
  }
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (Texts{"r1", "r2", "s1"})) << a.program;
  EXPECT_FALSE(FileThere("in/0000FFF6.MO0"));
}

INSTANTIATE_TEST_SUITE_P(
    Debian, RealArchiverTest,
    ::testing::Values(Archiver{"zip", "zip -j -q %A %F", "unzip -o -qq %A", "PK\3\4"},
                      Archiver{"arc", "arc a %A %F", "arc x %A", "\x1a"},
                      Archiver{"arj", "arj a -e -y %A %F", "arj e -y %A", "\x60\xea"}),
    [](const auto& info) { return std::string(info.param.program); });

}  // namespace
