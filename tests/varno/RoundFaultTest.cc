// A whole round (toss of packets and a bundle, both scans, the outbound pass
// with bundles) under faults through the platform seam: stopped dead at every
// change, a full disk at each write, an I/O error at each change, a stop
// asked for (SIGTERM) at each change, a power loss at every change, then
// reruns until one ends cleanly. Afterwards every message is
// where a clean round puts it, exactly once.
//
// Every kill point always runs. Full disk, I/O errors and stops run every
// third of their points, power loss every fifth (from another start for each of its
// three disks); VARNO_ROUND_FAULTS_ALL=1 in the environment runs every point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/LocalBase.h"
#include "support/FaultFileSystems.h"
#include "support/MailMaker.h"
#include "support/PowerLossFileSystem.h"
#include "support/SampleNode.h"
#include "support/TossNode.h"
#include "varno/RunSequence.h"

namespace {

using Texts = std::vector<std::string>;

// The fake archive: members one after the other, each as its name, a
// newline, its size, a newline and its bytes.
std::string Member(const std::string& name, const std::string& bytes) {
  return name + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
}

std::vector<std::pair<std::string, std::string>> Members(const std::string& archive) {
  std::vector<std::pair<std::string, std::string>> members;
  std::size_t at = 0;
  while (at < archive.size()) {
    std::size_t nameEnd = archive.find('\n', at);
    if (nameEnd == std::string::npos) break;
    std::size_t sizeEnd = archive.find('\n', nameEnd + 1);
    if (sizeEnd == std::string::npos) break;
    std::size_t size = std::stoul(archive.substr(nameEnd + 1, sizeEnd - nameEnd - 1));
    members.emplace_back(archive.substr(at, nameEnd - at), archive.substr(sizeEnd + 1, size));
    at = sizeEnd + 1 + size;
  }
  return members;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

int Occurrences(const std::string& bytes, const std::string& text) {
  int n = 0;
  for (std::size_t p = bytes.find(text); p != std::string::npos; p = bytes.find(text, p + 1)) ++n;
  return n;
}

// Where the copies of one message are. `sent` counts the copies each link
// gets, by "net/node flavour", read from what the outbound announces.
struct Whereabouts {
  int base = 0, mail = 0, dups = 0, bad = 0, waiting = 0;
  std::map<std::string, int> sent;
  bool operator==(const Whereabouts&) const = default;
};

std::string Describe(const Whereabouts& w) {
  std::ostringstream out;
  out << "base " << w.base << " mail " << w.mail << " dups " << w.dups << " bad " << w.bad << " waiting "
      << w.waiting << " sent";
  for (const auto& [link, n] : w.sent) out << " [" << link << "]=" << n;
  return out.str();
}


// Fails the n-th call of the kinds it watches with `error`: writes only, or
// every call that changes the disk (forcing included).
class FailingCallFileSystem : public ForwardingFileSystem {
 public:
  FailingCallFileSystem(FileSystem& base, int failAt, DosError error, bool writesOnly)
      : ForwardingFileSystem(base), failAt_(failAt), error_(error), writesOnly_(writesOnly) {}
  int calls() const { return calls_; }
  const std::string& failed() const { return failed_; }  // what the failing call was about

  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    if (Fails("WriteBytes " + NameOf(handle))) return IoFail(error_, NameOf(handle));
    return base_.WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    if (Fails("WriteAt " + NameOf(handle))) return IoFail(error_, NameOf(handle));
    return base_.WriteAt(handle, offset, bytes);
  }
  IoResult Truncate(FileHandle handle) override {
    if (!writesOnly_ && Fails("Truncate " + NameOf(handle))) return IoFail(error_, NameOf(handle));
    return base_.Truncate(handle);
  }
  IoResult LinkFile(const std::string& existing, const std::string& newName) override {
    if (!writesOnly_ && Fails("LinkFile " + newName)) return IoFail(error_, newName);
    return base_.LinkFile(existing, newName);
  }
  IoResult MakeDirectory(const std::string& directory) override {
    if (!writesOnly_ && Fails("MakeDirectory " + directory)) return IoFail(error_, directory);
    return base_.MakeDirectory(directory);
  }
  IoResult ForceFile(FileHandle handle) override {
    if (!writesOnly_ && Fails("ForceFile " + NameOf(handle))) return IoFail(error_, NameOf(handle));
    return base_.ForceFile(handle);
  }
  IoResult ForceDirectory(const std::string& directory) override {
    if (!writesOnly_ && Fails("ForceDirectory " + directory)) return IoFail(error_, directory);
    return base_.ForceDirectory(directory);
  }
  IoResult CreateFile(const std::string& path, FileHandle& handle) override {
    if (!writesOnly_ && Fails("CreateFile " + path)) return IoFail(error_, path);
    return base_.CreateFile(path, handle);
  }
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override {
    if (!writesOnly_ && Fails("CreateNewFile " + path)) return IoFail(error_, path);
    return base_.CreateNewFile(path, handle);
  }
  IoResult RenameFile(const std::string& from, const std::string& to) override {
    if (!writesOnly_ && Fails("RenameFile " + from)) return IoFail(error_, from);
    return base_.RenameFile(from, to);
  }
  IoResult ReplaceFile(const std::string& from, const std::string& to) override {
    if (!writesOnly_ && Fails("ReplaceFile " + from)) return IoFail(error_, from);
    return base_.ReplaceFile(from, to);
  }
  IoResult DeleteFile(const std::string& path) override {
    if (!writesOnly_ && Fails("DeleteFile " + path)) return IoFail(error_, path);
    return base_.DeleteFile(path);
  }
  IoResult CommitFile(FileHandle handle) override {
    if (!writesOnly_ && Fails("CommitFile " + NameOf(handle))) return IoFail(error_, NameOf(handle));
    return base_.CommitFile(handle);
  }
  IoResult ForceWrittenFiles() override {
    if (!writesOnly_ && Fails("ForceWrittenFiles " + std::string())) return IoFail(error_, "");
    return base_.ForceWrittenFiles();
  }

 private:
  bool Fails(const std::string& what) {
    if (++calls_ != failAt_) return false;
    failed_ = what;
    return true;
  }

  int failAt_;
  DosError error_;
  bool writesOnly_;
  int calls_ = 0;
  std::string failed_;
};

// Asks the run to stop (as SIGTERM would) at its n-th change and lets every
// call through: the run acts on it at its next safe point.
class BreakingFileSystem : public ForwardingFileSystem {
 public:
  BreakingFileSystem(FileSystem& base, int breakAt, ManualUserBreak& userBreak)
      : ForwardingFileSystem(base), breakAt_(breakAt), userBreak_(userBreak) {}
  int changes() const { return changes_; }
  const std::string& at() const { return at_; }

  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    Tick("write " + NameOf(handle));
    return base_.WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    Tick("write " + NameOf(handle));
    return base_.WriteAt(handle, offset, bytes);
  }
  IoResult Truncate(FileHandle handle) override {
    Tick("truncate " + NameOf(handle));
    return base_.Truncate(handle);
  }
  IoResult CreateFile(const std::string& path, FileHandle& handle) override {
    Tick("create " + path);
    return base_.CreateFile(path, handle);
  }
  IoResult CreateNewFile(const std::string& path, FileHandle& handle) override {
    Tick("create " + path);
    return base_.CreateNewFile(path, handle);
  }
  IoResult RenameFile(const std::string& from, const std::string& to) override {
    Tick("rename " + from);
    return base_.RenameFile(from, to);
  }
  IoResult ReplaceFile(const std::string& from, const std::string& to) override {
    Tick("replace " + from);
    return base_.ReplaceFile(from, to);
  }
  IoResult LinkFile(const std::string& existing, const std::string& newName) override {
    Tick("link " + newName);
    return base_.LinkFile(existing, newName);
  }
  IoResult DeleteFile(const std::string& path) override {
    Tick("delete " + path);
    return base_.DeleteFile(path);
  }

 private:
  void Tick(const std::string& what) {
    if (++changes_ != breakAt_) return;
    userBreak_.requested = true;
    at_ = what;
  }

  int breakAt_;
  ManualUserBreak& userBreak_;
  int changes_ = 0;
  std::string at_;
};

class RoundFaultTest : public TossNodeFixture {
 protected:
  const Texts kSwitches = {"PI", "PU", "EI", "EF", "EE", "EP", "NI", "NF", "NE", "NP", "PA", "OMMM"};
  const Texts kSubjects = {"Echo Alpha", "Echo Bravo", "Net Charlie", "Transit Delta", "Unknown Echo",
                           "Bundled Echo", "Bundled Net", "Local Echo", "Local Net"};

  RoundFaultTest() {
    WriteFile("VARNO.CTL", SampleControlFile(dir) + "ARCHIVEPATH " + dir + "arc\r\nDUPPATH " + dir +
                               "dup\r\nUNARCPATH " + dir + "unarc\r\nARCCOMMAND fakearc %A %F\r\n"
                               "UNARCCOMMAND fakeunarc %A\r\n");
    // The archiver adds the packet (its bare name, in its folder) to the
    // temporary bundle; the unarchiver writes each member into its folder.
    programs.action = [](const FakeProgramRunner::Call& call) {
      if (call.program == "fakearc" && call.arguments.size() == 2) {
        std::ofstream(call.arguments[0], std::ios::binary | std::ios::app)
            << Member(call.arguments[1], Slurp(call.directory + call.arguments[1]));
      } else if (call.program == "fakeunarc" && call.arguments.size() == 1) {
        for (const auto& [name, bytes] : Members(Slurp(call.arguments[0]))) {
          std::ofstream(call.directory + name, std::ios::binary) << bytes;
        }
      }
    };
  }

  // The node as a round finds it: two packets and a bundle from 2:250/20
  // in the inbound (the bundle repeats one echomail of the packets), local echomail and netmail (its writer holds 100
  // credits) waiting in the base.
  void LayRound() {
    ResetNode();
    std::filesystem::remove_all(dir + "unarc");
    MakeDir("unarc");
    LocalMessage echo = LocalEcho(2, "Local Echo", "Text.\r * Origin: here (2:250/10)\r");
    LocalMessage net = LocalNet(1, 2, 250, 20, "Jane Sysop", 5);
    net.subject = "Local Net";
    WriteLocalBase(dir + "bbs/", {echo, net});
    WriteFile("bbs/USERS.BBS", UsersFile({{"Jane Sysop", 100}}));
    WriteFile("bbs/ECHOMAIL.BBS", IndexFile({0}));
    WriteFile("bbs/NETMAIL.BBS", IndexFile({1}));

    TestMail mails[7];
    for (std::size_t i = 0; i < 7; ++i) mails[i].subject = kSubjects[i];
    mails[0].area = mails[1].area = mails[5].area = "FIDO.TEST";
    mails[4].area = "NOT.HERE";
    mails[3].destination = {2, 250, 30, 0};
    WriteFile("in/00000001.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {mails[0], mails[1], mails[2]}));
    WriteFile("in/00000002.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {mails[3], mails[4]}));
    WriteFile("in/0000000A.SU0",
              Member("00000003.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {mails[5], mails[6], mails[1]})));
  }

  // One run of varno, as another process each time.
  int Round(FileSystem* fs = nullptr) {
    ++system.pid;
    auto run = std::make_unique<RunContext>(
        Platform{fs != nullptr ? *fs : disk, clock, console, userBreak, system, programs});
    run->run.logFile = dir + "Varno.log";
    run->run.parameters = kSwitches;
    return RunVarno(*run);
  }

  UnforcedFileSystem disk{files};

  static bool Clean(int code) { return code == 0 || code == 4 || code == 5 || code == 6; }

  // Reruns until one ends cleanly; false when none does.
  bool RerunUntilClean() {
    for (int n = 0; n < 4; ++n) {
      if (Clean(Round())) return true;
    }
    return false;
  }

  // The bytes of every regular file below a directory of the node.
  std::string AllBytes(const std::string& directory) {
    std::string bytes;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir + directory, error)) {
      if (entry.is_regular_file()) bytes += Slurp(entry.path().string());
    }
    return bytes;
  }

  struct State {
    std::map<std::string, Whereabouts> messages;
    std::int16_t credit = 0;
    Texts faults;  // files that must never be there
    bool operator==(const State&) const = default;
  };

  static bool IsFlowFile(const std::string& ext) { return ext.size() == 3 && ext.substr(1) == "LO"; }

  // What the mailer would send: loose packets by their names, everything
  // else only through a line of a flow file. A packet the mailer gets must
  // hold a whole header.
  State Read() {
    State state;
    std::map<std::string, std::map<std::string, int>> sent;  // subject -> link -> copies
    std::set<std::string> announced;
    auto count = [&](const std::string& link, const std::string& name, const std::string& packet) {
      if (packet.size() < 60) state.faults.push_back("packet " + name + " of " + std::to_string(packet.size()) + " bytes");
      for (const std::string& subject : kSubjects) sent[subject][link] += Occurrences(packet, subject);
    };
    for (const std::string& name : Names("out")) {
      if (name.size() != 12 || name[8] != '.') continue;
      std::string ext = name.substr(9);
      std::string link = std::to_string(std::stoi(name.substr(0, 4), nullptr, 16)) + "/" +
                         std::to_string(std::stoi(name.substr(4, 4), nullptr, 16)) + " " + ext[0];
      if (ext == "OUT" || ext == "CUT" || ext == "HUT") {
        count(link, name, ReadFile("out/" + name));
        announced.insert(name);
      } else if (IsFlowFile(ext)) {
        announced.insert(name);
        std::istringstream lines(ReadFile("out/" + name));
        for (std::string line; std::getline(lines, line);) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (!line.empty() && (line[0] == '#' || line[0] == '^')) line.erase(0, 1);
          if (line.empty()) continue;
          std::string listed = line.substr(line.rfind('/') + 1);
          if (!announced.insert(listed).second) {
            state.faults.push_back(listed + " announced twice");
            continue;
          }
          try {
            for (const auto& [member, bytes] : Members(Slurp(line))) count(link, listed + ":" + member, bytes);
          } catch (const std::exception&) {
            state.faults.push_back("bundle " + listed + " cannot be read");
          }
        }
      }
    }
    for (const std::string& name : Names("out")) {
      if (announced.count(name) == 0) state.faults.push_back("out/" + name + " not announced");
    }
    for (const std::string& name : Names("quarn")) {
      if (name.rfind("varno.lck", 0) == 0) state.faults.push_back("quarn/" + name + " left");
    }
    std::string headers = ReadFile("bbs/MSGHDR.BBS");
    std::string mail = AllBytes("mail"), dups = AllBytes("dup"), bad = AllBytes("bad");
    std::string waiting = AllBytes("arc") + AllBytes("in") + AllBytes("unarc");
    for (const std::string& subject : kSubjects) {
      Whereabouts& w = state.messages[subject];
      w.base = Occurrences(headers, subject);
      w.mail = Occurrences(mail, subject);
      w.dups = Occurrences(dups, subject);
      w.bad = Occurrences(bad, subject);
      w.waiting = Occurrences(waiting, subject);
      for (const auto& [link, n] : sent[subject]) {
        if (n > 0) w.sent[link] = n;
      }
    }
    state.credit = CreditOf(ReadFile("bbs/USERS.BBS"), 0);
    return state;
  }

  // A clean round and the rerun that finds nothing left to do.
  State Reference() {
    LayRound();
    EXPECT_EQ(6, Round());
    EXPECT_TRUE(Clean(Round()));
    return Read();
  }

  // Checks the node against the clean round; one failure per point lists
  // every difference.
  void ExpectLike(const State& reference, const std::string& what) {
    State state = Read();
    std::string differences;
    for (const std::string& fault : state.faults) differences += "\n  " + fault;
    if (state.credit != reference.credit) differences += "\n  credit " + std::to_string(state.credit);
    for (const auto& [subject, ref] : reference.messages) {
      const Whereabouts& got = state.messages[subject];
      if (!(got == ref)) differences += "\n  " + subject + ": got " + Describe(got) + "; want " + Describe(ref);
    }
    if (differences.empty()) return;
    ADD_FAILURE() << what << differences;
  }

  // Every point with VARNO_ROUND_FAULTS_ALL=1, else every n-th.
  static int Stride(int n) {
    const char* all = std::getenv("VARNO_ROUND_FAULTS_ALL");
    return all != nullptr && std::string(all) == "1" ? 1 : n;
  }
};

TEST_F(RoundFaultTest, CleanRoundPutsEveryMessageInItsPlace) {
  State reference = Reference();
  EXPECT_EQ(reference.faults, Texts{});
  EXPECT_EQ(reference.credit, 95);
  // The local echomail goes to every link of its area, crash to 2:250/30;
  // echomail from 2:250/20 goes to the others only.
  EXPECT_EQ(reference.messages["Local Echo"].sent,
            (std::map<std::string, int>{{"250/20 F", 1}, {"250/21 F", 1}, {"250/30 C", 1}}));
  EXPECT_EQ(reference.messages["Bundled Echo"].sent, (std::map<std::string, int>{{"250/21 F", 1}, {"250/30 C", 1}}));
  EXPECT_EQ(reference.messages["Bundled Net"].base, 1);
  EXPECT_EQ(reference.messages["Local Net"].sent.size(), 1u);
  EXPECT_EQ(reference.messages["Unknown Echo"].bad, 1);
  EXPECT_EQ(reference.messages["Echo Bravo"].dups, 1);
  EXPECT_EQ(reference.messages["Echo Bravo"].base, 1);
}

TEST_F(RoundFaultTest, StoppedDeadAtEveryChange) {
  State reference = Reference();
  LayRound();
  KillingFileSystem counter(disk, 0);
  ASSERT_EQ(6, Round(&counter));
  ASSERT_GT(counter.changes(), 50);
  for (int killAt = 1; killAt <= counter.changes(); ++killAt) {
    LayRound();
    KillingFileSystem killing(disk, killAt, killAt % 2 == 0);
    try {
      Round(&killing);
    } catch (const ProcessKilled&) {
    }
    std::string what = "kill at " + std::to_string(killAt) + " (after " +
                       (killing.log().empty() ? std::string("nothing") : killing.log().back()) + ")";
    ASSERT_TRUE(RerunUntilClean()) << what;
    ExpectLike(reference, what);
  }
}

TEST_F(RoundFaultTest, FullDiskAtAWriteOrIoErrorAtAChange) {
  State reference = Reference();
  const struct {
    DosError error;
    bool writesOnly;
    const char* kind;
  } kinds[] = {{DosError::DiskFull, true, "full disk at write "}, {DosError::HardwareFailure, false, "I/O error at call "}};
  for (const auto& k : kinds) {
    LayRound();
    FailingCallFileSystem counter(disk, 0, k.error, k.writesOnly);
    ASSERT_EQ(6, Round(&counter));
    for (int failAt = 1; failAt <= counter.calls(); failAt += Stride(3)) {
      LayRound();
      FailingCallFileSystem failing(disk, failAt, k.error, k.writesOnly);
      Round(&failing);
      std::string what = k.kind + std::to_string(failAt) + " (" + failing.failed() + ")";
      ASSERT_TRUE(RerunUntilClean()) << what;
      ExpectLike(reference, what);
    }
  }
}

TEST_F(RoundFaultTest, StopAskedForAtAChange) {
  State reference = Reference();
  LayRound();
  BreakingFileSystem counter(disk, 0, userBreak);
  ASSERT_EQ(6, Round(&counter));
  for (int breakAt = 1; breakAt <= counter.changes(); breakAt += Stride(3)) {
    LayRound();
    BreakingFileSystem breaking(disk, breakAt, userBreak);
    int code = Round(&breaking);
    userBreak.requested = false;
    std::string what = "stop asked for at " + std::to_string(breakAt) + " (" + breaking.at() + ")";
    // Asked for after the last point that looks, it changes nothing.
    EXPECT_TRUE(code == 255 || Clean(code)) << what << ": exit " << code;
    ASSERT_TRUE(RerunUntilClean()) << what;
    ExpectLike(reference, what);
  }
}

TEST_F(RoundFaultTest, PowerLossAtAChange) {
  State reference = Reference();
  int total = 0;
  {
    LayRound();
    PowerLossFileSystem counter(disk);
    ASSERT_EQ(6, Round(&counter));
    total = counter.changes();
  }
  for (int seed = 0; seed <= 2; ++seed) {
    for (int cutAt = 1 + seed; cutAt <= total; cutAt += Stride(5)) {
      LayRound();
      std::unique_ptr<PowerLossFileSystem> power;
      if (seed == 0) {
        power = std::make_unique<PowerLossFileSystem>(disk);
      } else {
        power = std::make_unique<ReorderingPowerLossFileSystem>(disk, seed);
      }
      power->InMachine(system);
      power->CutPowerAt(cutAt);
      try {
        Round(power.get());
      } catch (const ProcessKilled&) {
      }
      power->LosePower();
      std::string what = "power lost at " + std::to_string(cutAt) + " seed " + std::to_string(seed);
      ASSERT_TRUE(RerunUntilClean()) << what;
      ExpectLike(reference, what);
    }
  }
}

}  // namespace
