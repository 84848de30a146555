#include "run/UnitFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "foundation/LittleEndian.h"
#include "foundation/Termination.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileJournal.h"
#include "platform/PosixFileSystem.h"
#include "support/FaultFileSystems.h"
#include "support/PowerLossFileSystem.h"
#include "support/TempDirectoryTest.h"

namespace {

// A small node: a base of two files (one guarded like MSGINFO, one grown),
// a header file rewritten in place, a file replaced whole, a private
// directory of working packets and a numbered one of packets handed over
// (their names ours by their extension), a message directory with a private
// subdirectory, an input, and a signature file whose journal carries the
// done mark.
class UnitFilesTest : public TempDirectoryTest {
 protected:
  void SetUp() override {
    Write("quarn/.keep", "");
    Write("base/INFO.BBS", "info-0");
    Write("base/TXT.BBS", "text-0|");
    Write("base/HDR.BBS", "AAAABBBBCCCC");
    Write("work/0001.WPK", "packet-one|");
    Write("work/0004.WPK", "packet-four|");
    Write("mail/1.MSG", "one");
    Write("mail/VN_New/.keep", "");
    Write("queue/0000.QUE", "handed over before|");
    Write("in/p.pkt", "input packet");
    Write("old/gone.txt", "deleted by the unit");
    Write("old/kept.txt", "rewritten by the unit");
    std::filesystem::remove(dir + "quarn/.keep");
    std::filesystem::remove(dir + "mail/VN_New/.keep");
    PosixFileSystem posix;
    KeyedFileEngine engine;
    InitKeyedFiles(engine, posix);
    KeyedFile sig;
    CreateKeyedFile(engine, sig, dir + "quarn/SIG", 12, false);
    CloseKeyedFile(sig);
    initial = Snapshot();
  }

  void Configure(UnitFiles& units) {
    units.SetDirectory(dir + "quarn/");
    // Every file closed in the group goes to the disk at once, so that a
    // stop finds its forcing under way, done, or done and the file renamed.
    units.SetEarlyForcingBatch(1);
    units.Exclude(dir + "quarn/SIG");
    units.Exclude(dir + "quarn/SIG-journal");
    units.Watch(dir + "base/TXT.BBS");
    units.Watch(dir + "base/HDR.BBS");
    units.Guard(dir + "base/INFO.BBS");
    units.WatchDirectory(dir + "work/", false, [](const std::string& name) { return Ends(name, ".WPK") || Ends(name, ".QUE"); });
    units.WatchNumberedDirectory(dir + "queue/", [](const std::string& name) -> std::int64_t {
      return Ends(name, ".QUE") ? std::stoll(name) : -1;
    });
    units.WatchDirectory(dir + "mail/VN_New/");
  }
  static bool Ends(const std::string& name, const std::string& tail) {
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  }

  static void Append(FileSystem& files, const std::string& path, const std::string& text) {
    FileHandle h = kNoFile;
    RequireIo(files.OpenFile(path, OpenMode::ReadWrite, h));
    RequireIo(files.SeekToEnd(h));
    RequireIo(files.WriteBytes(h, Bytes(text)));
    RequireIo(files.CloseFile(h));
  }
  static void WriteAt(FileSystem& files, const std::string& path, std::int64_t at, const std::string& text) {
    FileHandle h = kNoFile;
    RequireIo(files.OpenFile(path, OpenMode::ReadWrite, h));
    RequireIo(files.Seek(h, at));
    RequireIo(files.WriteBytes(h, Bytes(text)));
    RequireIo(files.CloseFile(h));
  }
  static void Create(FileSystem& files, const std::string& path, const std::string& text) {
    FileHandle h = kNoFile;
    RequireIo(files.CreateNewFile(path, h));
    RequireIo(files.WriteBytes(h, Bytes(text)));
    RequireIo(files.CloseFile(h));
  }
  static std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }

  // One whole run: recovery, then the unit of p.pkt in one group. A run
  // after an interrupted one finds the input either used up or still there.
  void Run(FileSystem& files) {
    UnitFiles units(files);
    Configure(units);
    KeyedFileEngine engine;
    InitKeyedFiles(engine, units);
    Recover(units);
    KeyedFile sig;
    OpenKeyedFile(engine, sig, dir + "quarn/SIG", 12, false);
    DirEntry input;
    std::vector<DirEntry> found;
    RequireIo(units.FindFiles(dir + "in/p.pkt", found));
    if (!found.empty()) {
      input = found[0];
      units.BeginGroup(&sig);
      units.BeginUnit({dir + "in/p.pkt", input.size, input.modified, input.device, input.inode, 0, 0});
      Append(units, dir + "base/TXT.BBS", "msg-1|");
      WriteAt(units, dir + "base/HDR.BBS", 4, "bbbb");
      Append(units, dir + "base/TXT.BBS", "msg-2|");
      WriteAt(units, dir + "base/HDR.BBS", 4, "BbBb");
      Append(units, dir + "work/0001.WPK", "to-link-1|");
      Create(units, dir + "work/0002.WPK", "to-link-2|");
      RequireIo(units.RenameFile(dir + "work/0001.WPK", dir + "work/0001.QUE"));
      // A name the group vacated is made again (a packet handed over and
      // started anew): undo must give it back its old file.
      Create(units, dir + "work/0001.WPK", "after-hand-over|");
      // Handed over, its name never made again in the group.
      RequireIo(units.RenameFile(dir + "work/0004.WPK", dir + "queue/0004.QUE"));
      // One made in the group moves to the other private directory and is
      // made again, unrecorded: undo deletes it under every name.
      RequireIo(units.RenameFile(dir + "work/0002.WPK", dir + "queue/0002.QUE"));
      Create(units, dir + "work/0002.WPK", "to-link-2-again|");
      Create(units, dir + "mail/VN_New/a.new", "netmail");
      units.DeferRename(dir + "mail/VN_New/a.new", dir + "mail/2.MSG");
      Create(units, dir + "old/made.txt", "made by the unit");
      RequireIo(units.DeleteFile(dir + "old/gone.txt"));
      Create(units, dir + "old/gone.txt", "made again");
      // Rewritten whole under another name and put in place (a message
      // file whose attributes changed).
      Create(units, dir + "old/kept.tmp", "rewritten");
      RequireIo(units.ReplaceFile(dir + "old/kept.tmp", dir + "old/kept.txt"));
      std::string key = "KEY1";
      std::int32_t value = 1;
      InsertKey(sig, value, key);
      CheckKeyedFileError(engine);
      units.SetUnitNext(-1);
      units.EndGroup([&] {
        FileHandle h = kNoFile;
        RequireIo(units.CreateFile(dir + "base/INFO.BBS", h));
        RequireIo(units.WriteBytes(h, Bytes("info-1")));
        RequireIo(units.CloseFile(h));
      });
    }
    CloseKeyedFile(sig);
  }

  // Recovery as the caller does it: after a roll forward it writes what
  // its after-mark step writes (MSGINFO, from the records).
  UnitFiles::RecoveryReport Recover(UnitFiles& units) {
    return units.Recover(dir + "quarn/SIG", [&] {
      FileHandle h = kNoFile;
      RequireIo(units.CreateFile(dir + "base/INFO.BBS", h));
      RequireIo(units.WriteBytes(h, Bytes("info-1")));
      RequireIo(units.CloseFile(h));
    });
  }

  // Every file under the node with its bytes; the manifest slots and the
  // signature file's pages (compared by their key) aside.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::string name = e.path().string().substr(dir.size());
      if (name.rfind("quarn/", 0) == 0) continue;
      files[name] = Read(name);
    }
    files["key"] = HasKey() ? "KEY1" : "";
    return files;
  }

  bool HasKey() {
    PosixFileSystem posix;
    KeyedFileEngine engine;
    InitKeyedFiles(engine, posix);
    KeyedFile sig;
    if (!OpenKeyedFile(engine, sig, dir + "quarn/SIG", 12, false)) return false;
    std::string key = "KEY1";
    std::int32_t value = 0;
    bool found = LookupKey(sig, value, key);
    CloseKeyedFile(sig);
    return found;
  }

  std::map<std::string, std::string> Final() {
    std::map<std::string, std::string> f = initial;
    f["base/INFO.BBS"] = "info-1";
    f["base/TXT.BBS"] = "text-0|msg-1|msg-2|";
    f["base/HDR.BBS"] = "AAAABbBbCCCC";
    f["work/0001.WPK"] = "after-hand-over|";
    f["work/0001.QUE"] = "packet-one|to-link-1|";
    f["work/0002.WPK"] = "to-link-2-again|";
    f.erase("work/0004.WPK");
    f["queue/0004.QUE"] = "packet-four|";
    f["queue/0002.QUE"] = "to-link-2|";
    f["mail/2.MSG"] = "netmail";
    f["old/made.txt"] = "made by the unit";
    f["old/gone.txt"] = "made again";
    f["old/kept.txt"] = "rewritten";
    f.erase("in/p.pkt");
    f["key"] = "KEY1";
    return f;
  }

  static std::string Dump(const std::map<std::string, std::string>& state) {
    std::string text;
    for (const auto& [name, bytes] : state) text += name + "=" + bytes + "\n";
    return text;
  }

  std::map<std::string, std::string> initial;
};

TEST_F(UnitFilesTest, CleanRunReachesTheFinalState) {
  PosixFileSystem posix;
  Run(posix);
  EXPECT_EQ(Snapshot(), Final());
}

// Killed at every change, the node holds the state before the group or the
// one after it, never a mix; the next run (also killed at every change of its
// recovery, once) then reaches the final state.
TEST_F(UnitFilesTest, KilledAtEveryChangeTheNextRunFinishesOnce) {
  int total = 0;
  {
    PosixFileSystem posix;
    KillingFileSystem counter(posix, 0);
    Run(counter);
    total = counter.changes();
  }
  ASSERT_GT(total, 20);
  const auto final = Final();
  for (int n = 1; n <= total; ++n) {
    for (int again : {0, 1, 2, 5}) {
      SCOPED_TRACE("killed at " + std::to_string(n) + ", recovery killed at " + std::to_string(again));
      TearDown();
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      SetUp();
      PosixFileSystem posix;
      {
        KillingFileSystem killing(posix, n);
        try {
          Run(killing);
        } catch (const ProcessKilled&) {
        }
      }
      if (again > 0) {
        KillingFileSystem killing(posix, again);
        try {
          UnitFiles units(killing);
          Configure(units);
          Recover(units);
        } catch (const ProcessKilled&) {
        }
      }
      {
        UnitFiles units(posix);
        Configure(units);
        UnitFiles::RecoveryReport report = Recover(units);
        ASSERT_NE(report.result, UnitFiles::Recovery::Refused);
        const auto state = Snapshot();
        const bool before = state == initial;
        const bool after = state == final;
        EXPECT_TRUE(before || after) << Dump(state);
      }
      Run(posix);
      EXPECT_EQ(Snapshot(), final);
    }
  }
}

// A power loss at every change: what was forced stays, what was not may be
// lost or kept in part, and recovery still finds one of the two states.
TEST_F(UnitFilesTest, PowerLossAtEveryChangeComesBackToAGroupBoundary) {
  int total = 0;
  {
    PosixFileSystem posix;
    PowerLossFileSystem counter(posix);
    Run(counter);
    total = counter.changes();
  }
  const auto final = Final();
  for (int n = 1; n <= total; ++n) {
    for (std::uint64_t seed : {0u, 1u, 2u, 3u}) {
      SCOPED_TRACE("power lost at " + std::to_string(n) + ", seed " + std::to_string(seed));
      TearDown();
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      SetUp();
      PosixFileSystem posix;
      {
        std::unique_ptr<PowerLossFileSystem> disk = seed == 0
                                                        ? std::make_unique<PowerLossFileSystem>(posix)
                                                        : std::make_unique<ReorderingPowerLossFileSystem>(posix, seed);
        disk->CutPowerAt(n);
        try {
          Run(*disk);
        } catch (const ProcessKilled&) {
        }
        disk->LosePower();
      }
      {
        UnitFiles units(posix);
        Configure(units);
        ASSERT_NE(Recover(units).result, UnitFiles::Recovery::Refused);
        const auto state = Snapshot();
        EXPECT_TRUE(state == initial || state == final) << Dump(state);
      }
      Run(posix);
      EXPECT_EQ(Snapshot(), final);
    }
  }
}

// Stopped between the forcing round and the done mark the group is undone;
// stopped after the mark, before the input goes, it is finished.
TEST_F(UnitFilesTest, TheDoneMarkDecides) {
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "after the mark" : "before the mark");
    TearDown();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    SetUp();
    PosixFileSystem posix;
    {
      UnitFiles units(posix);
      Configure(units);
      KeyedFileEngine engine;
      InitKeyedFiles(engine, units);
      KeyedFile sig;
      OpenKeyedFile(engine, sig, dir + "quarn/SIG", 12, false);
      units.BeginGroup(&sig);
      units.BeginUnit({dir + "in/p.pkt", 12, 0, 0, 0, 0, -1});
      Append(units, dir + "base/TXT.BBS", "msg-1|");
      std::string key = "KEY1";
      std::int32_t value = 1;
      InsertKey(sig, value, key);
      units.ForceGroup();
      if (marked) units.MarkGroupDone();
      // Killed here: nothing closes.
    }
    UnitFiles units(posix);
    Configure(units);
    auto report = units.Recover(dir + "quarn/SIG");
    EXPECT_EQ(report.result, marked ? UnitFiles::Recovery::RolledForward : UnitFiles::Recovery::Undone);
    EXPECT_EQ(Read("base/TXT.BBS"), marked ? "text-0|msg-1|" : "text-0|");
    EXPECT_EQ(HasKey(), marked);
  }
}

// Another program wrote the base after the interruption: nothing is undone.
TEST_F(UnitFilesTest, UndoRefusesWhenTheBaseChangedSince) {
  for (const char* change : {"info", "grown"}) {
    SCOPED_TRACE(change);
    TearDown();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    SetUp();
    PosixFileSystem posix;
    {
      KillingFileSystem killing(posix, 12);
      try {
        Run(killing);
      } catch (const ProcessKilled&) {
      }
    }
    ASSERT_NE(Read("base/TXT.BBS"), "text-0|");
    if (std::string(change) == "info") {
      Write("base/INFO.BBS", "info-9");
    } else {
      Write("base/TXT.BBS", Read("base/TXT.BBS") + std::string((64 << 20) + 1, 'x'));
    }
    const auto changed = Snapshot();
    UnitFiles units(posix);
    Configure(units);
    auto report = units.Recover(dir + "quarn/SIG");
    EXPECT_EQ(report.result, UnitFiles::Recovery::Refused);
    EXPECT_EQ(Snapshot(), changed);
    // It stays refused until someone sorts it out.
    EXPECT_EQ(units.Recover(dir + "quarn/SIG").result, UnitFiles::Recovery::Refused);
  }
}

TEST_F(UnitFilesTest, AnotherFileUnderTheInputsNameIsNotDeleted) {
  PosixFileSystem posix;
  {
    UnitFiles units(posix);
    Configure(units);
    units.BeginGroup(nullptr);
    units.BeginUnit({dir + "in/p.pkt", 12, 0, 0, 0, 0, -1});
    units.ForceGroup();
    units.MarkGroupDone();
    // Killed before the input was deleted.
  }
  Write("in/p.pkt", "a new packet of the same name");
  UnitFiles units(posix);
  Configure(units);
  EXPECT_EQ(units.Recover(dir + "quarn/SIG").result, UnitFiles::Recovery::RolledForward);
  EXPECT_EQ(Read("in/p.pkt"), "a new packet of the same name");
}

// Moving a file the group made between private directories writes no
// manifest record; moving one listed at the group's start does. Undo deletes
// only names of the private form: another program's file there stays.
TEST_F(UnitFilesTest, PrivateMovesOfNewFilesAreUnrecordedAndUndoSparesOtherNames) {
  PosixFileSystem posix;
  {
    CountingFileSystem counting(posix);
    UnitFiles units(counting);
    Configure(units);
    units.BeginGroup(nullptr);
    Create(units, dir + "work/0003.WPK", "new|");
    const std::int64_t writes = counting.writes;
    RequireIo(units.RenameFile(dir + "work/0003.WPK", dir + "queue/0003.QUE"));
    Create(units, dir + "work/0003.WPK", "new again|");
    EXPECT_EQ(counting.writes, writes + 1);  // the new file's bytes alone
    RequireIo(units.RenameFile(dir + "work/0001.WPK", dir + "queue/0001.QUE"));
    EXPECT_GT(counting.writes, writes + 1);
    Write("work/notes.txt", "another program's");
    // Killed here.
  }
  UnitFiles units(posix);
  Configure(units);
  EXPECT_EQ(units.Recover(dir + "quarn/SIG").result, UnitFiles::Recovery::Undone);
  auto expected = initial;
  expected["work/notes.txt"] = "another program's";
  EXPECT_EQ(Dump(Snapshot()), Dump(expected));
}

// Packets handed over wait in the queue until the run's end: a group's
// record names none of them, however many wait, and undo still deletes
// only the ones the group made.
TEST_F(UnitFilesTest, WaitingQueuedPacketsCostTheManifestNothing) {
  for (int i = 1; i <= 2000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.QUE", i);
    Write(std::string("queue/") + name, "waiting|");
  }
  PosixFileSystem posix;
  {
    UnitFiles units(posix);
    Configure(units);
    units.BeginGroup(nullptr);
    Create(units, dir + "work/0003.WPK", "new|");
    RequireIo(units.RenameFile(dir + "work/0003.WPK", dir + "queue/2001.QUE"));
    RequireIo(units.RenameFile(dir + "work/0001.WPK", dir + "queue/2002.QUE"));
    // Killed here.
  }
  for (const char* slot : kManifestSlotNames) {
    const std::string path = dir + "quarn/" + slot;
    if (std::filesystem::exists(path)) {
      EXPECT_LE(std::filesystem::file_size(path), 16384u) << slot;
    }
  }
  UnitFiles units(posix);
  Configure(units);
  EXPECT_EQ(units.Recover(dir + "quarn/SIG").result, UnitFiles::Recovery::Undone);
  EXPECT_FALSE(std::filesystem::exists(dir + "queue/2001.QUE"));
  EXPECT_FALSE(std::filesystem::exists(dir + "queue/2002.QUE"));
  EXPECT_EQ(Read("work/0001.WPK"), "packet-one|");
  EXPECT_EQ(Read("queue/0001.QUE"), "waiting|");
  EXPECT_EQ(Read("queue/2000.QUE"), "waiting|");
  EXPECT_EQ(Read("queue/0000.QUE"), "handed over before|");
}

// A record an older build left, without the numbered directories' field,
// is still read: its group can be undone after an upgrade.
TEST(UnitManifestTest, AnOlderBuildsRecordIsRead) {
  UnitManifest m;
  m.open = true;
  m.privateDirectories.push_back({"/arc/VN_Pkts/", {"Z_0680AE.002"}, -1});
  std::vector<std::uint8_t> bytes = EncodeManifest(m);
  // Without the trailing field of the one directory (before three empty
  // lists), under the older magic and with the checksum made again.
  const std::size_t body = GetUInt32Le(bytes.data() + 4) - 8;
  bytes.erase(bytes.begin() + 8 + static_cast<std::ptrdiff_t>(body) - 12,
              bytes.begin() + 8 + static_cast<std::ptrdiff_t>(body) - 4);
  bytes[3] = '2';
  PutUInt32Le(bytes.data() + 4, static_cast<std::uint32_t>(body));
  PutUInt32Le(bytes.data() + 8 + body, JournalChecksum(0, bytes.data(), 8 + body));
  bytes.resize(8 + body + 4);
  UnitManifest back;
  ASSERT_TRUE(DecodeManifest(bytes, back));
  ASSERT_EQ(back.privateDirectories.size(), 1u);
  EXPECT_EQ(back.privateDirectories[0].names, m.privateDirectories[0].names);
  EXPECT_EQ(back.privateDirectories[0].numberedFrom, -1);
}

TEST(UnitManifestTest, ATornSlotLeavesTheLastGoodOne) {
  UnitManifest m;
  m.sequence = 7;
  m.group = 3;
  m.open = true;
  m.appends.push_back({"/b/TXT", 10, 20});
  m.renames.push_back({"/a", "/b", RenameKind::Backup});
  m.images.push_back({"/h", 4, {1, 2}, {3, 4}});
  std::vector<std::uint8_t> bytes = EncodeManifest(m);
  UnitManifest back;
  ASSERT_TRUE(DecodeManifest(bytes, back));
  EXPECT_EQ(back.group, 3u);
  EXPECT_EQ(back.renames[0].kind, RenameKind::Backup);
  EXPECT_EQ(back.images[0].after, (std::vector<std::uint8_t>{3, 4}));
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(DecodeManifest(std::span(bytes).first(cut), back)) << cut;
  }
  bytes[bytes.size() / 2] ^= 1;
  EXPECT_FALSE(DecodeManifest(bytes, back));
}

// Counts, by file name, the opens and the forcings.
class ForceCount : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  std::map<std::string, int> opens, forces;
  IoResult OpenFile(const std::string& path, OpenMode mode, FileHandle& handle) override {
    ++opens[path.substr(path.find_last_of('/') + 1)];
    return base_.OpenFile(path, mode, handle);
  }
  IoResult ForceFile(FileHandle handle) override {
    const std::string name = base_.NameOf(handle);
    ++forces[name.substr(name.find_last_of('/') + 1)];
    return base_.ForceFile(handle);
  }
};

// A packet of the group's start handed over and made again costs one forced
// record: the second step is written with the hand-over.
TEST_F(UnitFilesTest, AHandOverAndTheNameMadeAgainForceOneRecord) {
  PosixFileSystem posix;
  UnforcedFileSystem quick(posix);
  ForceCount count(quick);
  UnitFiles units(count);
  Configure(units);
  units.BeginGroup(nullptr);
  auto records = [&] { return count.forces["Varno.UN0"] + count.forces["Varno.UN1"]; };
  const int before = records();
  Append(units, dir + "work/0001.WPK", "more|");
  RequireIo(units.RenameFile(dir + "work/0001.WPK", dir + "queue/0001.QUE"));
  Create(units, dir + "work/0001.WPK", "anew|");
  Append(units, dir + "work/0001.WPK", "and more|");
  EXPECT_EQ(records() - before, 1);
}

// A file written and closed in a group is forced once, through the handle
// its user closed, never opened again for it: also when it was opened and
// closed again meanwhile, and when more files wait than are kept open (the
// older ones are then forced at once).
TEST_F(UnitFilesTest, AClosedFileIsForcedOnceWithoutBeingOpenedAgain) {
  PosixFileSystem posix;
  UnforcedFileSystem quick(posix);
  ForceCount count(quick);
  UnitFiles units(count);
  Configure(units);
  units.BeginGroup(nullptr);
  const int many = static_cast<int>(kMostKeptForForcing) + 10;
  for (int i = 0; i < many; ++i) {
    Create(units, dir + "mail/VN_New/" + std::to_string(i) + ".new", "netmail");
    if (i % 40 == 0) Append(units, dir + "base/TXT.BBS", "msg|");
  }
  units.ForceGroup();
  for (int i = 0; i < many; ++i) {
    const std::string name = std::to_string(i) + ".new";
    EXPECT_EQ(count.forces[name], 1) << name;
    EXPECT_EQ(count.opens[name], 0) << name;
  }
  EXPECT_EQ(count.forces["TXT.BBS"], 1);
  EXPECT_EQ(count.opens["TXT.BBS"], 4);  // by the appends alone
}

// A file forced once is not forced again for a rename (a handed-over
// packet moved on into the outbound): only its directories are. It is
// forced again under its new name when it may have changed since: written
// through us, deleted and made again by another program, or after another
// program ran (the archiver that builds a bundle in place).
TEST_F(UnitFilesTest, ARenamedFileIsForcedAgainOnlyWhenItMayHaveChanged) {
  const struct {
    const char* what;
    int forcedAgain;
  } kCases[] = {{"renamed", 0}, {"written", 1}, {"made again", 1}, {"archiver ran", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    PosixFileSystem posix;
    UnforcedFileSystem quick(posix);
    ForceCount count(quick);
    UnitFiles units(count);
    Configure(units);
    const std::string what = c.what;
    units.BeginGroup(nullptr);
    Create(units, dir + "work/0003.WPK", "packet|");
    RequireIo(units.RenameFile(dir + "work/0003.WPK", dir + "queue/0003.QUE"));
    units.EndGroup({});
    ASSERT_EQ(count.forces["0003.QUE"], 1);
    if (what == "written") Append(units, dir + "queue/0003.QUE", "more|");
    if (what == "made again") {
      RequireIo(units.DeleteFile(dir + "queue/0003.QUE"));
      std::ofstream(dir + "queue/0003.QUE") << "another program's";
    }
    if (what == "archiver ran") units.OtherProgramWrites();
    RequireIo(units.RenameFile(dir + "queue/0003.QUE", dir + "old/0003.PKT"));
    RequireIo(units.RenameFile(dir + "old/0003.PKT", dir + "old/0003.OUT"));
    RequireIo(units.ForceWrittenFiles());
    EXPECT_EQ(count.forces["0003.OUT"], c.forcedAgain);
    EXPECT_EQ(count.forces["0003.PKT"], 0);
    std::filesystem::remove(dir + "old/0003.OUT");
  }
}

// Renames waiting for the done mark join the manifest only with the record
// that opens the forcing round: the records written for undo while the
// group runs do not carry them all again each time.
TEST_F(UnitFilesTest, RenamesWaitingForTheMarkJoinTheManifestOnlyAtTheRound) {
  PosixFileSystem posix;
  UnitFiles units(posix);
  Configure(units);
  units.BeginGroup(nullptr);
  for (const std::string n : {"2", "3", "4"}) {
    Create(units, dir + "mail/VN_New/" + n + ".NEW", "netmail " + n);
    units.DeferRename(dir + "mail/VN_New/" + n + ".NEW", dir + "mail/" + n + ".MSG");
    Create(units, dir + "old/new" + n + ".txt", "recorded before it is made");
  }
  UnitManifest m;
  int slot = 0;
  ASSERT_TRUE(ReadManifest(posix, dir + "quarn/", m, slot));
  EXPECT_EQ(3u, m.creates.size());
  EXPECT_TRUE(m.finishes.empty());
  units.ForceGroup();
  ASSERT_TRUE(ReadManifest(posix, dir + "quarn/", m, slot));
  EXPECT_EQ(3u, m.finishes.size());
  units.MarkGroupDone();
  // Stopped past the mark: the renames are made on the way out.
  units.AbandonGroup();
  EXPECT_EQ("netmail 3", Read("mail/3.MSG"));
}

// A slot never shrinks: a short record written over a longer one reads
// back whole, and one torn over that tail leaves the other slot's record.
TEST_F(UnitFilesTest, ASlotReadsPastTheTailOfALongerRecord) {
  PosixFileSystem posix;
  const std::string quarn = dir + "quarn/";
  std::filesystem::create_directories(quarn);
  UnitManifest m;
  int slot = 1;
  {
    ManifestSlots slots;
    m.sequence = 1;
    m.creates.assign(300, "/a/long/name/of/a/file/made/in/the/group");
    slots.Write(posix, quarn, m, slot, true);
    m.sequence = 2;
    slots.Write(posix, quarn, m, slot, true);
    m.sequence = 3;
    m.creates.assign(1, "/short");
    slots.Write(posix, quarn, m, slot, true);
    slots.Close(posix);
  }
  UnitManifest back;
  int found = -1;
  ASSERT_TRUE(ReadManifest(posix, quarn, back, found));
  EXPECT_EQ(found, 0);
  EXPECT_EQ(back.sequence, 3u);
  EXPECT_EQ(back.creates, std::vector<std::string>{"/short"});

  m.sequence = 4;
  std::vector<std::uint8_t> torn = EncodeManifest(m);
  torn.resize(torn.size() - 6);
  std::fstream slotOne(quarn + kManifestSlotNames[1], std::ios::in | std::ios::out | std::ios::binary);
  slotOne.write(reinterpret_cast<const char*>(torn.data()), static_cast<std::streamsize>(torn.size()));
  slotOne.close();
  ASSERT_TRUE(ReadManifest(posix, quarn, back, found));
  EXPECT_EQ(back.sequence, 3u);
}

// A record written without forcing is forced before the other slot, the
// last one known durable, is overwritten: a write torn or lost there must
// never leave both slots without a good record.
TEST_F(UnitFilesTest, TheOtherSlotIsOverwrittenOnlyOnceThisOneIsDurable) {
  PosixFileSystem posix;
  const std::string quarn = dir + "quarn/";
  std::filesystem::create_directories(quarn);
  PowerLossFileSystem disk(posix);
  int slot = 1;
  UnitManifest m;
  {
    ManifestSlots slots;
    m.sequence = 1;
    slots.Write(disk, quarn, m, slot, true);
    m.sequence = 2;
    slots.Write(disk, quarn, m, slot, true);
    m.sequence = 3;
    slots.Write(disk, quarn, m, slot, false);
    disk.CutPowerAt(disk.changes() + 2);  // the write of the next record
    m.sequence = 4;
    EXPECT_THROW(slots.Write(disk, quarn, m, slot, true), ProcessKilled);
    slots.Close(disk);
  }
  disk.LosePower();
  UnitManifest back;
  int found = -1;
  ASSERT_TRUE(ReadManifest(posix, quarn, back, found));
  EXPECT_EQ(back.sequence, 3u);
}

}  // namespace
