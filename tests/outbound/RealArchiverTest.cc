/*
 * Runs the archiver programs installed on the host against the bundle code. The round trip lets
 * SendPreparedPackets pack with the real program, moves the bundle from out to in, and lets
 * UnpackBundles open it again. The LZH test starts from a bundle built byte by byte and checks
 * unpacking alone. In both tests the toss callback leaves the unpacked packets where they are, so
 * their messages can be read back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "import/Unpack.h"
#include "outbound/OutboundFixture.h"
#include "outbound/SendPackets.h"

namespace {

using Texts = std::vector<std::string>;

// Looks in these two directories only; a program found elsewhere through PATH counts as missing.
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

// The bundle name holds net and node differences as 16-bit hex: from node 10 to node 20 of the
// same net gives 0000 and -10 = FFF6. The flow file carries the destination itself, net 250 = 00FA
// and node 20 = 0014.
TEST_P(RealArchiverTest, BundleRoundTrip) {
  const Archiver& a = GetParam();
  if (!Installed(a.program)) {
    // ADD_FAILURE does not leave the test, so the skip below still ends it, but the test then
    // counts as failed.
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
  // The second pass must add to the bundle already announced: afterwards there is still one bundle
  // and one line in the flow file.
  Prepare(2, 250, 20, 1, "s");
  SendPreparedPackets(run);
  std::string bundle = ReadFile("out/0000FFF6.MO0");
  ASSERT_GE(bundle.size(), a.magic.size()) << a.program;
  EXPECT_EQ(bundle.substr(0, a.magic.size()), a.magic) << a.program;
  EXPECT_EQ(Listing("out"), (Texts{"0000FFF6.MO0", "00FA0014.FLO"})) << a.program;
  EXPECT_EQ(ReadFile("out/00FA0014.FLO"), "#" + Path("out/0000FFF6.MO0") + "\r\n");

  std::filesystem::rename(Path("out/0000FFF6.MO0"), Path("in/0000FFF6.MO0"));
  std::vector<std::string> tossed;
  // Records the directory instead of tossing it; the comparison below also proves that the
  // callback ran exactly once.
  UnpackBundles(run, [&](RunContext&, const std::string& directory, bool) { tossed.push_back(directory); });
  EXPECT_EQ(tossed, Texts{unarc}) << a.program;
  Texts texts;
  for (const std::string& name : Listing("unarc dir")) {
    for (const std::string& t : Messages(ReadFile("unarc dir/" + name))) texts.push_back(t);
  }
  // The listing follows packet file names, which say nothing about message order, so the texts are
  // sorted before comparing.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (Texts{"r1", "r2", "s1"})) << a.program;
  EXPECT_FALSE(FileThere("in/0000FFF6.MO0"));
}

INSTANTIATE_TEST_SUITE_P(
    Debian, RealArchiverTest,
    ::testing::Values(Archiver{"zip", "zip -j -q %A %F", "unzip -o -qq %A", "PK\3\4"},
                      Archiver{"arc", "arc a %A %F", "arc x %A", "\x1a"},
                      Archiver{"arj", "arj a -e -y %A %F", "arj e -y %A", "\x60\xea"},
                      // jlha stores the member path it is given: the bare name we give it keeps paths out.
                      Archiver{"jlha", "jlha a %A %F", "lhasa xif %A", ""}),
    [](const auto& info) { return std::string(info.param.program); });

}  // namespace

namespace {

// lhasa only unpacks: an LZH bundle (method -lh0-, stored) built here.
std::string LzhArchive(const std::string& name, const std::string& data) {
  // Low byte first: le(0x3a65, 2) gives the bytes 65 3a.
  auto le = [](std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // CRC-16 with the reflected polynomial 0xA001, started at 0 and taken over the unpacked data.
  std::uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  // Both sizes are equal because the data is stored. The zero byte is built with a count, since a
  // "\0" literal would append nothing.
  std::string body = "-lh0-" + le(static_cast<std::uint32_t>(data.size()), 4) +
                     le(static_cast<std::uint32_t>(data.size()), 4) + le(0, 2) + le(0x3a65, 2) + "\x20" +
                     std::string(1, '\0') + std::string(1, static_cast<char>(name.size())) + name + le(crc, 2);
  // The size byte and the checksum cover the body but not themselves. The body is 22 bytes plus
  // the name, 28 for "Z1.PKT", and must stay below 256 to fit the size byte. The NUL after the
  // data ends the archive.
  unsigned sum = 0;
  for (unsigned char b : body) sum += b;
  return std::string(1, static_cast<char>(body.size())) + std::string(1, static_cast<char>(sum & 0xFF)) + body +
         data + std::string(1, '\0');
}

class LhasaTest : public OutboundFixture {};

TEST_F(LhasaTest, UnpacksAnLzhBundleForTheToss) {
  if (!Installed("lha")) {
    if (std::getenv("VARNO_REQUIRE_PEERS") != nullptr) ADD_FAILURE() << "lhasa is not installed";
    GTEST_SKIP() << "lhasa is not installed";
  }
  RunContext run(Platform{files, clock, console, userBreak, RealSystem(), RealProgramRunner()});
  Configure(run);
  run.settings.unArcPath = MakeDir("unarc");
  run.settings.unArcCommand = "lha ef %A";
  WriteFile("in/00000001.TU0", LzhArchive("Z1.PKT", Packet(2, 250, 10, 2, "l", true)));
  UnpackBundles(run, [](RunContext&, const std::string&, bool) {});
  Texts names = Listing("unarc");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Messages(ReadFile("unarc/" + names[0])), (Texts{"l1", "l2"}));
  EXPECT_FALSE(FileThere("in/00000001.TU0"));
}

}  // namespace
