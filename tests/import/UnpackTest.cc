/*
 * Checks how bundles in the inbound are unpacked and handed on for tossing, with a fake program
 * runner in the unarchiver's place. Each test sets `programs.action` to the files the unarchiver
 * makes and `programs.outcome` to how it ends, then looks at the directories, the log and the toss
 * calls. A good unpacking deletes its bundle and leaves the packets in the unarc directory; a
 * failed one renames the bundle to BadArc.NNN and leaves only packets that were there before. The
 * last test kills the pass at one change after another and lets a fresh run finish the work.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "import/Unpack.h"
#include "outbound/OutboundFixture.h"
#include "support/FaultFileSystems.h"

namespace {

using Texts = std::vector<std::string>;

class UnpackTest : public OutboundFixture {
 protected:
  UnpackTest() {
    unarc = MakeDir("unarc");
    ctx.settings.unArcPath = unarc;
    ctx.settings.unArcCommand = "unzip -o %a ";
    // An unarchiver that finds one packet in every bundle.
    programs.action = [](const FakeProgramRunner::Call& call) {
      // Written straight to the disk, past the run's file system, as a separate program would do.
      std::ofstream(call.directory + "one.pkt", std::ios::binary) << "packet";
    };
  }
  // Returns one entry per toss call. The callback leaves the packets where they are, so tests can
  // list them afterwards.
  std::vector<std::string> Unpack() {
    std::vector<std::string> tossed;
    UnpackBundles(ctx, [&](RunContext&, const std::string& directory, bool fromInbound) {
      tossed.push_back(directory + (fromInbound ? " inbound" : " express"));
    });
    return tossed;
  }
  std::string unarc;
};

TEST_F(UnpackTest, WeekdaysFromTomorrowToTodayEachBundleTossedAtOnce) {
  // Monday: TU WE TH FR SA SU and MO last.
  for (const char* name : {"00010002.MO1", "00010002.SU0", "00010002.tu0", "00010002.WEX", "00010002.MON"}) {
    // The names mix upper and lower case and end in a digit or a letter; all five count as
    // bundles.
    WriteFile(std::string("in/") + name, "bundle");
  }
  WriteFile("in/00010002.TXT", "not a bundle");
  Texts tossed = Unpack();
  std::vector<std::string> order;
  // The bundle's path is the last argument, because %a stands last in the command; cutting off the
  // inbound directory leaves the bare name.
  for (const auto& call : programs.calls) order.push_back(call.arguments.back().substr(in.size()));
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], "00010002.tu0");
  EXPECT_EQ(order[1], "00010002.WEX");
  EXPECT_EQ(order[2], "00010002.SU0");
  // The two Monday bundles come last, but their order between themselves is left open.
  EXPECT_EQ(Texts(order.begin() + 3, order.end()).size(), 2u);
  EXPECT_EQ(tossed, Texts(5, unarc + " inbound"));
  EXPECT_EQ(programs.calls[0].program, "unzip");
  // The blank at the end of the command adds no empty argument, and a lower-case %a is replaced
  // like %A.
  EXPECT_EQ(programs.calls[0].arguments, (Texts{"-o", in + "00010002.tu0"}));
  // The unarchiver works in a directory of its own below unarc, while the toss is given unarc
  // itself.
  EXPECT_EQ(programs.calls[0].directory, unarc + "VN_Unpack/");
  EXPECT_EQ(Listing("in"), (Texts{"00010002.TXT"}));  // good unpacks delete their bundle
}

TEST_F(UnpackTest, FailingUnarchiverDeletesOnlyThePacketsItMade) {
  WriteFile("unarc/waiting.pkt", "left from before");
  WriteFile("in/00010002.TU0", "bundle");
  programs.action = [](const FakeProgramRunner::Call& call) {
    std::ofstream(call.directory + "new1.PKT") << "partial";
    std::ofstream(call.directory + "new2.pkt") << "partial";
  };
  // One unarchiver exits with errorlevel 1, the other starts but dies of signal 11; both must be
  // treated as failures.
  const ProgramOutcome kOutcomes[] = {FakeProgramRunner::Exited(1), [] {
                                        ProgramOutcome o;
                                        o.started = true;
                                        o.signalled = true;
                                        o.signal = 11;
                                        return o;
                                      }()};
  int round = 0;
  for (const ProgramOutcome& outcome : kOutcomes) {
    // Needed in each round, since the failure before has renamed the bundle.
    WriteFile("in/00010002.TU0", "bundle");
    programs.outcome = outcome;
    EXPECT_TRUE(Unpack().empty());
    EXPECT_EQ(Listing("unarc"), (Texts{"waiting.pkt"}));
    // BadArc.000 stays from the first round, so the second bundle must take BadArc.001 and not
    // overwrite it.
    EXPECT_TRUE(FileThere("in/BadArc.00" + std::to_string(round++)));
    EXPECT_EQ(LogWith("All Pkts").back(), ": All Pkts extracted from " + in + "00010002.TU0 have been deleted");
  }
  EXPECT_EQ(LogWith("errorlevel 1").size(), 1u);
  EXPECT_EQ(LogWith("signal 11").size(), 1u);
}

TEST_F(UnpackTest, UnarchiverThatCannotStartKeepsTheBundle) {
  WriteFile("in/00010002.TU0", "bundle");
  programs.outcome = ProgramOutcome{};
  // An unarchiver that never ran says nothing about the bundle, which therefore keeps its name for
  // a later run instead of becoming BadArc.
  programs.outcome.startError = DosError::FileNotFound;
  EXPECT_TRUE(Unpack().empty());
  EXPECT_TRUE(FileThere("in/00010002.TU0"));
  EXPECT_EQ(LogWith("loading").front(), "* Error encountered loading UnArchiving utility!");
  EXPECT_EQ(LogWith("DOS Error").front(), "* DOS Error = 2");
}

TEST_F(UnpackTest, CommandWithoutPlaceholderEndsTheRun) {
  ctx.settings.unArcCommand = "unzip -o ";
  WriteFile("in/00010002.TU0", "bundle");
  EXPECT_EQ(TerminationOf([&] { Unpack(); }), 209);
  EXPECT_EQ(LogWith("specified").front(), "* No Archive location (%A) specified in UnArchiveCommand");
}

TEST_F(UnpackTest, BundleThatYieldsAnythingButPacketsIsSetAsideWhole) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* line;
  } kCases[] = {
      {"a subdirectory", [](const std::string& d) {
         std::filesystem::create_directories(d + "etc");
         std::ofstream(d + "etc/x.pkt") << "p";
       }, "holds etc, which is no packet"},
      {"a link", [](const std::string& d) {
         std::ofstream(d + "one.pkt") << "p";
         std::filesystem::create_symlink("/etc/hostname", d + "two.pkt");
       }, "holds two.pkt, which is no packet"},
      {"another name", [](const std::string& d) { std::ofstream(d + "readme.txt") << "r"; },
       "holds readme.txt, which is no packet"},
      {"nothing", [](const std::string&) {}, "holds no packet"},
  };
  for (const auto& c : kCases) {
    // Both directories start afresh for each case; otherwise the bundle set aside before would
    // push the next one on to BadArc.001.
    std::filesystem::remove_all(Path("in"));
    std::filesystem::remove_all(Path("unarc"));
    MakeDir("in");
    MakeDir("unarc");
    WriteFile("in/00010002.TU0", "bundle");
    // A packet the mailer delivers meanwhile is none of the unpacking's business.
    WriteFile("unarc/mailer.pkt", "delivered");
    // Exit code 0 in every case, so only the look at what was made can reject the bundle. In the
    // link case the proper one.pkt is dropped as well.
    programs.outcome = FakeProgramRunner::Exited(0);
    programs.outcome.output = "last words\n";
    programs.action = [&](const FakeProgramRunner::Call& call) { c.make(call.directory); };
    EXPECT_TRUE(Unpack().empty()) << c.what;
    EXPECT_EQ(Listing("in"), (Texts{"BadArc.000"})) << c.what;
    EXPECT_EQ(Listing("unarc"), (Texts{"mailer.pkt"})) << c.what;
    EXPECT_EQ(LogWith("set aside").back(),
              "* Bundle " + in + "00010002.TU0 " + c.line + " - set aside (unarchiver: last words)") << c.what;
  }
}

TEST_F(UnpackTest, UnarchiverKilledAtItsLimitKeepsNothingAndTheRunGoesOn) {
  ctx.settings.childLimitMinutes = 3;
  WriteFile("in/00010002.TU0", "bundle");
  WriteFile("in/00010002.WE0", "bundle");
  int call = 0;
  programs.action = [&](const FakeProgramRunner::Call& c) {
    std::ofstream(c.directory + "half.pkt") << "partial";
    programs.outcome = FakeProgramRunner::Exited(0);
    // The action runs before the outcome is read, so it can choose the outcome per call. The first
    // call, for TU0, times out although its exit code is 0; the second, for WE0, succeeds.
    programs.outcome.timedOut = ++call == 1;
    if (call == 1) programs.outcome.signalled = true;
  };
  EXPECT_EQ(Unpack(), (Texts{unarc + " inbound"}));
  // The limit is set in minutes and handed over in seconds: 3 * 60 = 180.
  EXPECT_EQ(programs.calls.front().seconds, 180);
  EXPECT_EQ(Listing("in"), (Texts{"BadArc.000"}));
  // This half.pkt is from the second bundle; the one made by the killed unarchiver is gone, or the
  // toss would not have been called just once.
  EXPECT_EQ(Listing("unarc"), (Texts{"half.pkt"}));
}

// A directory where the bundle could not be deleted afterwards: the bundle is
// not unpacked, so its mail is not tossed again by every run.
class ReadOnlyInbound : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override {
    // Only creating files is refused, not deleting, so the test relies on the unpacking trying the
    // directory with a new file before it starts the unarchiver.
    if (path.find("/in/") != std::string::npos) return IoFail(DosError::AccessDenied, path);
    return base_.CreateNewFile(path, handle);
  }
};

TEST_F(UnpackTest, BundleThatCouldNotBeDeletedIsNotUnpacked) {
  ReadOnlyInbound readOnly(files);
  // A run is bound to its file system, so the refusing one needs a run of its own, with the unarc
  // settings made again.
  RunContext run(Platform{readOnly, clock, console, userBreak, RealSystem(), programs});
  Configure(run);
  run.settings.unArcPath = unarc;
  run.settings.unArcCommand = "unzip %A";
  WriteFile("in/00010002.TU0", "bundle");
  bool tossed = false;
  UnpackBundles(run, [&](RunContext&, const std::string&, bool) { tossed = true; });
  EXPECT_FALSE(tossed);
  EXPECT_TRUE(programs.calls.empty());
  EXPECT_EQ(LogWith("skipped").front(),
            "! Bundle " + in + "00010002.TU0 could not be deleted after unpacking - skipped");
}

}  // namespace

namespace {

// An unpacking pass stopped dead at every change, then a fresh one: the
// bundle's packets are all there once, or the bundle still is.
TEST_F(UnpackTest, KilledAtEveryChangeThenAFreshRun) {
  programs.action = [this](const FakeProgramRunner::Call& call) {
    // Without its bundle the unarchiver makes nothing, so a run that deleted the bundle too early
    // could not get the packets back.
    if (!std::filesystem::exists(call.arguments.back())) return;
    std::ofstream(call.directory + "one.pkt", std::ios::binary) << Packet(2, 250, 10, 1, "u", true);
    std::ofstream(call.directory + "two.pkt", std::ios::binary) << Packet(2, 250, 10, 2, "v", true);
  };
  int kills = 0;
  // The loop has no bound of its own: it ends with the first round that has fewer changes than
  // `killAt` and so runs through unharmed.
  for (int killAt = 1;; ++killAt) {
    std::filesystem::remove_all(Path("in"));
    std::filesystem::remove_all(Path("unarc"));
    MakeDir("in");
    MakeDir("unarc");
    WriteFile("in/00010002.TU0", "bundle");
    PosixFileSystem base;
    KillingFileSystem dying(base, killAt, true);
    RunContext run(Platform{dying, clock, console, userBreak, RealSystem(), programs});
    Configure(run);
    run.settings.unArcPath = unarc;
    run.settings.unArcCommand = "unzip %A";
    bool finished = true;
    try {
      UnpackBundles(run, [](RunContext&, const std::string&, bool) {});
    } catch (const ProcessKilled&) {
      finished = false;
    }
    std::string what = "killed at change " + std::to_string(killAt);
    // The fresh run uses the fixture's context, whose file system does not kill.
    Unpack();
    EXPECT_EQ(Listing("in"), Texts{}) << what;
    // An exact listing: a packet delivered twice under another name would fail here just as a lost
    // one would.
    EXPECT_EQ(Listing("unarc"), (Texts{"one.pkt", "two.pkt"})) << what;
    // The text shows that the packet is whole, not merely present.
    EXPECT_EQ(Messages(ReadFile("unarc/two.pkt")), (Texts{"v1", "v2"})) << what;
    if (finished) break;
    ++kills;
  }
  // Guards against a loop that proves nothing: with no kills at all, the first round would finish
  // and every check would still pass.
  EXPECT_GE(kills, 2);
}

}  // namespace
