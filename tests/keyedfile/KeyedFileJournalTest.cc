/*
 * Tests what a keyed file holds after a run dies, a write fails or its journal is damaged. The
 * parameterised fixture builds a base file, a list of steps and a model of the contents after each
 * commit; its tests replay the steps through file systems that kill or fail at a chosen change,
 * then reopen the file and compare it with the model. Other tests open files beside cut, altered
 * or hand-made journals and expect either a known state or a refusal that leaves both files
 * unchanged. The last ones bound the journal's growth and check failures during a close.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/Termination.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileFixture.h"
#include "keyedfile/KeyedFileJournal.h"
#include "foundation/LittleEndian.h"
#include "platform/PosixFileSystem.h"
#include "support/FaultFileSystems.h"

namespace {

using Model = std::map<std::string, std::int32_t>;

enum class Action { Insert, Remove, Commit, Checkpoint, Close };
struct Step {
  Action action;
  std::string key;
  std::int32_t value = 0;
};

KeyedItems ItemsOf(const Model& model) { return KeyedItems(model.begin(), model.end()); }

std::string RandomKey(std::mt19937& rng) {
  std::string key(1 + rng() % 12, '\0');
  for (char& c : key) c = static_cast<char>('A' + rng() % 26);
  return key;
}

// A base file and three transactions on it, with a checkpoint after the
// second: splits, merges, evictions (a page stack of five buffers),
// free-list reuse and a root change all happen between commits.
class KeyedFileJournalTest : public KeyedFileFixture, public ::testing::WithParamInterface<int> {
 protected:
  // The fixed seed gives the same base and steps for each run of the test. The model follows the
  // steps: 300 keys, then 360, 40 and 70, after which three rounds of four in and four out keep it
  // at 70.
  void SetUp() override {
    keyLength = GetParam();
    std::mt19937 rng(1234);
    Model model;
    CreateKeyedFile(engine, file, Path("J.IDX"), keyLength, false);
    while (model.size() < 300) {
      // The key is cut before the model sees it, because the file stores only keyLength
      // characters: two keys with the same first seven letters are one key when keyLength is 7.
      std::string key = RandomKey(rng).substr(0, static_cast<std::size_t>(keyLength));
      const std::int32_t value = static_cast<std::int32_t>(rng());
      if (model.emplace(key, value).second) {
        ASSERT_TRUE(Insert(file, key, value));
      }
    }
    CloseKeyedFile(file);
    base = ReadFile("J.IDX");
    states.push_back(model);

    // Mixes inserts and removes at random, applies each to the model and records it as a step,
    // then adds a commit and a copy of the model. states[k] is therefore the contents after k
    // commits.
    auto addTransaction = [&](int inserts, int removes) {
      while (inserts + removes > 0) {
        if (inserts > 0 && (removes == 0 || rng() % 2 == 0)) {
          std::string key = RandomKey(rng).substr(0, static_cast<std::size_t>(keyLength));
          // A key already present is drawn again without using up an insert, since the replay
          // asserts that each insert succeeds.
          if (model.count(key) != 0) continue;
          const std::int32_t value = static_cast<std::int32_t>(rng());
          model[key] = value;
          steps.push_back({Action::Insert, key, value});
          --inserts;
        } else {
          // The modulus cannot be zero: the largest shrinking transaction starts from 360 keys and
          // removes 340.
          auto it = model.begin();
          std::advance(it, rng() % model.size());
          steps.push_back({Action::Remove, it->first});
          model.erase(it);
          --removes;
        }
      }
      steps.push_back({Action::Commit, ""});
      states.push_back(model);
    };
    addTransaction(120, 60);  // leaves split and merge
    addTransaction(20, 340);  // the tree shrinks to its root
    steps.push_back({Action::Checkpoint, ""});
    addTransaction(30, 0);    // which splits again
    // A checkpoint writes adjacent pages in one call: small transactions
    // leave scattered pages, so that later checkpoints write several runs.
    for (int round = 0; round < 3; ++round) {
      steps.push_back({Action::Checkpoint, ""});
      addTransaction(4, 4);
    }
    steps.push_back({Action::Close, ""});
  }

  // Runs the steps on the base file through `fs`; `commits` counts the
  // commits that returned.
  void Apply(KillingFileSystem& fs, int& commits) {
    // When a kill throws ProcessKilled out of this method, commits still holds the number of
    // commits that returned, because it belongs to the caller.
    changesBeforeCommit.clear();
    changesAfterCommit.clear();
    // Engine and file are locals, so a kill discards their memory as the end of a process would;
    // only what went through fs remains.
    KeyedFileEngine runEngine;
    KeyedFile runFile;
    InitKeyedFiles(runEngine, fs, kPageStackSize);
    ASSERT_TRUE(OpenKeyedFile(runEngine, runFile, Path("J.IDX"), keyLength, false));
    for (const Step& step : steps) {
      // Copies, because the calls take key and value by reference and may change them, while the
      // steps have to serve later runs.
      std::string key = step.key;
      std::int32_t value = step.value;
      switch (step.action) {
        case Action::Insert:
          ASSERT_TRUE(InsertKey(runFile, value, key)) << key;
          break;
        case Action::Remove:
          ASSERT_TRUE(RemoveKey(runFile, value, key)) << key;
          break;
        case Action::Commit:
          changesBeforeCommit.push_back(fs.changes());
          CommitKeyedFile(runFile);
          changesAfterCommit.push_back(fs.changes());
          ++commits;
          break;
        case Action::Checkpoint:
          CheckpointKeyedFile(runFile, CheckpointMode::Full);
          break;
        case Action::Close:
          CloseKeyedFile(runFile);
          break;
      }
    }
  }

  // Runs the steps once without dying and notes, for each commit, the change
  // that writes it to the journal: its commit point.
  void FindCommitPoints() {
    RestoreBase();
    PosixFileSystem posix;
    KillingFileSystem recorder(posix, 0);
    int commits = 0;
    Apply(recorder, commits);
    ASSERT_EQ(6, commits);
    const std::vector<std::string>& log = recorder.log();
    // The log is indexed from 0 and changes are numbered from 1, so the count before a commit is
    // the index of the commit's first change. With 5 changes done the search starts at log[5], the
    // sixth; if that is the journal write, the commit point is change 6.
    for (int before : changesBeforeCommit) {
      int at = before;
      while (at < static_cast<int>(log.size()) && log[static_cast<std::size_t>(at)] != "write " + Path("J.IDX-journal")) ++at;
      ASSERT_LT(at, static_cast<int>(log.size()));
      commitPoints.push_back(at + 1);
    }
    // Kept apart because the next Apply clears changesAfterCommit.
    lastChangeOfCommit = changesAfterCommit;
    changesOfRun = recorder.changes();
  }

  // The commits whose commit entry reached the journal before change n.
  std::size_t CommittedBefore(int n) const {
    // Strictly less, because a run killed at change n does not complete that change: a commit
    // point equal to n does not count.
    return static_cast<std::size_t>(std::count_if(commitPoints.begin(), commitPoints.end(),
                                                  [n](int point) { return point < n; }));
  }

  // The journal has to go as well, or the next open could apply the previous run's commits to the
  // fresh base.
  void RestoreBase() {
    WriteFile("J.IDX", base);
    files.DeleteFile(Path("J.IDX-journal"));
  }

  // Opens the file as the next run would and checks it holds `expected`.
  void ExpectState(const Model& expected, const std::string& context) {
    // A new engine shares no buffers with the run that died, so what it finds comes from the
    // files. The contents are checked twice, by stepping through the open file and by Tree after
    // the close.
    KeyedFileEngine checkEngine;
    KeyedFile checkFile;
    InitKeyedFiles(checkEngine, files);
    ASSERT_TRUE(OpenKeyedFile(checkEngine, checkFile, Path("J.IDX"), keyLength, false)) << context;
    EXPECT_EQ(ItemsOf(expected), Stepped(checkFile)) << context;
    CloseKeyedFile(checkFile);
    KeyedTreeReport tree = Tree("J.IDX", keyLength);
    EXPECT_EQ("", tree.fault) << context;
    EXPECT_EQ(ItemsOf(expected), tree.items) << context;
    EXPECT_FALSE(FileThere("J.IDX-journal")) << context;
  }

  int keyLength = 12;
  std::string base;
  std::vector<Step> steps;
  std::vector<Model> states;  // before the first commit, then after each
  std::vector<int> changesBeforeCommit, changesAfterCommit;
  std::vector<int> commitPoints;        // change numbers, one per commit
  std::vector<int> lastChangeOfCommit;  // change numbers, one per commit
  int changesOfRun = 0;
};

// Kills the run at change 1, then 2 and so on until a run gets through unkilled, first with plain
// kills and then with the fatal write torn. Each time the reopened file has to match the model for
// the commits whose journal write came before the kill.
TEST_P(KeyedFileJournalTest, KilledAtAnyChangeReopensAsTheLastCommit) {
  FindCommitPoints();
  for (bool tear : {false, true}) {
    int n = 1;
    for (;; ++n) {
      RestoreBase();
      int commits = 0;
      bool killed = false;
      {
        PosixFileSystem victim;
        KillingFileSystem killer(victim, n, tear);
        try {
          Apply(killer, commits);
        } catch (const ProcessKilled&) {
          killed = true;
        }
      }
      if (!killed) break;
      // A commit counts from its commit point on, even if killed before it
      // returned; never before.
      const std::size_t committed = CommittedBefore(n);
      // They differ by one when the kill falls between the journal write and the return of
      // CommitKeyedFile. If the third commit's point is change 20 and the kill comes at 21, still
      // inside the call, committed is 3 and commits is 2.
      ASSERT_TRUE(committed == static_cast<std::size_t>(commits) || committed == static_cast<std::size_t>(commits) + 1);
      ExpectState(states[committed], "killed at change " + std::to_string(n) + (tear ? " (torn)" : "") +
                                         " after " + std::to_string(commits) + " commits returned");
      // An ASSERT in a helper returns only from that helper, so the failure is looked up here to
      // stop at the first bad change.
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 15) << "the steps should take many changes";
  }
}

// Kills a run as its first checkpoint begins, then kills the recovery of what it left at each of
// recovery's own changes in turn. Wherever the recovery stops, the next open has to arrive at the
// second commit.
TEST_P(KeyedFileJournalTest, RecoverySurvivesBeingKilledItself) {
  FindCommitPoints();
  // Index 1 is the second commit, so both cases die at the first change after it returned, and
  // state 2 is the model after two commits.
  const struct {
    const char* what;
    int killAt;
    bool tear;
    std::size_t state;
  } kCases[] = {
      {"killed right after the second commit", lastChangeOfCommit[1] + 1, false, 2},
      // The checkpoint's pages go out in one write, torn here.
      {"killed halfway through the checkpoint", lastChangeOfCommit[1] + 1, true, 2},
  };
  for (const auto& c : kCases) {
    RestoreBase();
    {
      PosixFileSystem victim;
      KillingFileSystem killer(victim, c.killAt, c.tear);
      int commits = 0;
      EXPECT_THROW(Apply(killer, commits), ProcessKilled) << c.what;
      ASSERT_EQ(2, commits) << c.what;
    }
    // These copies are put back before each round below, since a recovery and the check after it
    // alter both files.
    const std::string killedFile = ReadFile("J.IDX");
    const std::string killedJournal = ReadFile("J.IDX-journal");
    ASSERT_GT(killedJournal.size(), 3000u) << c.what;

    for (int m = 1;; ++m) {
      WriteFile("J.IDX", killedFile);
      WriteFile("J.IDX-journal", killedJournal);
      bool killed = false;
      {
        PosixFileSystem victim;
        KillingFileSystem killer(victim, m);
        KeyedFileEngine runEngine;
        KeyedFile runFile;
        InitKeyedFiles(runEngine, killer);
        try {
          OpenKeyedFile(runEngine, runFile, Path("J.IDX"), keyLength, false);
        } catch (const ProcessKilled&) {
          killed = true;
        }
      }
      // No kill means that recovery has fewer than m changes. The file just opened is not closed,
      // and the check after the loop starts from there.
      if (!killed) break;
      ExpectState(states[c.state], std::string(c.what) + ", recovery killed at change " + std::to_string(m));
      if (HasFailure()) return;
    }
    ExpectState(states[c.state], c.what);
  }
}

// Counts the writes of one run, then repeats the run once per write with that write failing. The
// run has to end with code 101, the close after it has to succeed, and a reopen has to find the
// last commit that returned or the one that was under way.
TEST_P(KeyedFileJournalTest, FailedWriteLeavesTheLastCommit) {
  // Every write of the run fails once: the commit, the checkpoint, the close.
  CountingFileSystem counting(files);
  RestoreBase();
  {
    KillingFileSystem passing(counting, 0);
    int commits = 0;
    Apply(passing, commits);
  }
  ASSERT_GT(counting.writes, 10);
  for (int failAt = 1; failAt <= counting.writes; ++failAt) {
    RestoreBase();
    FailingWriteFileSystem failing(files, failAt);
    KeyedFileEngine runEngine;
    KeyedFile runFile;
    // The page stack is as large as in the counted run; another size would evict pages at other
    // times, and the write numbers might no longer match.
    InitKeyedFiles(runEngine, failing, kPageStackSize);
    ASSERT_TRUE(OpenKeyedFile(runEngine, runFile, Path("J.IDX"), keyLength, false));
    int commits = 0;
    const int code = TerminationOf([&] {
      for (const Step& step : steps) {
        std::string key = step.key;
        std::int32_t value = step.value;
        if (step.action == Action::Insert) InsertKey(runFile, value, key);
        if (step.action == Action::Remove) RemoveKey(runFile, value, key);
        if (step.action == Action::Commit) {
          CommitKeyedFile(runFile);
          // Raised only after the commit returns, so when a commit's own write fails the count
          // still names the commit before it.
          ++commits;
        }
        if (step.action == Action::Checkpoint) CheckpointKeyedFile(runFile, CheckpointMode::Full);
        if (step.action == Action::Close) CloseKeyedFile(runFile);
      }
    });
    EXPECT_EQ(101, code) << "write " << failAt;
    // The exit procedure closes the file: nothing half done may reach it.
    EXPECT_EQ(0, TerminationOf([&] { CloseKeyedFile(runFile); })) << "write " << failAt;
    // A commit that failed may still have reached the journal.
    KeyedFileEngine checkEngine;
    KeyedFile checkFile;
    InitKeyedFiles(checkEngine, files);
    ASSERT_TRUE(OpenKeyedFile(checkEngine, checkFile, Path("J.IDX"), keyLength, false));
    const KeyedItems got = Stepped(checkFile);
    CloseKeyedFile(checkFile);
    const auto done = static_cast<std::size_t>(commits);
    // The bound covers a failure after the sixth commit: done is then 6, and states, with seven
    // entries, has no next one.
    EXPECT_TRUE(got == ItemsOf(states[done]) || (done + 1 < states.size() && got == ItemsOf(states[done + 1])))
        << "write " << failAt << " failed after " << commits << " commits";
    EXPECT_EQ("", Tree("J.IDX", keyLength).fault) << "write " << failAt;
  }
}

// Two key lengths give two record sizes. A record is 5 bytes and 50 entries of 9 bytes plus the
// key: 5 + 50 * 21 = 1055 for length 12, and 5 + 50 * 16 = 805 for length 7.
INSTANTIATE_TEST_SUITE_P(KeyLengths, KeyedFileJournalTest, ::testing::Values(12, 7));

class KeyedFileJournalFilesTest : public KeyedFileFixture {};

// Counts the writes made by single commits: one if something changed, so the file's own pages
// cannot have been written too, and none after a call that failed.
TEST_F(KeyedFileJournalFilesTest, CommitIsOneJournalWrite) {
  CountingFileSystem counting(files);
  KeyedFileEngine counted;
  InitKeyedFiles(counted, counting);
  CreateKeyedFile(counted, file, Path("W.IDX"), 12, false);
  // Only even numbers from 100000 to 103998 go in, so 100001 is free and 100002 is taken.
  // Ascending inserts leave 25 of 50 keys in each page split off on the left, which gives the
  // insert below its room and lets the remove go back to 25 without a merge.
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(Insert(file, std::to_string(100000 + 2 * i), i));
  CheckpointKeyedFile(file, CheckpointMode::Full);
  ASSERT_GE(Tree("W.IDX", 12).height, 2);

  const struct {
    const char* what;
    bool insert;
    const char* key;
    std::int64_t writes;
  } kCases[] = {
      {"insert into a page with room", true, "100001", 1},
      {"remove from a page that keeps enough", false, "100001", 1},
      {"failed insert", true, "100002", 0},
      {"failed remove", false, "1", 0},
  };
  for (const auto& c : kCases) {
    const std::int64_t before = counting.writes;
    EXPECT_EQ(c.writes != 0, c.insert ? Insert(file, c.key, 1) : Remove(file, c.key)) << c.what;
    CommitKeyedFile(file);
    EXPECT_EQ(c.writes, counting.writes - before) << c.what;
  }
  EXPECT_TRUE(FileThere("W.IDX-journal"));
  CloseKeyedFile(file);
  EXPECT_FALSE(FileThere("W.IDX-journal"));
}

// A journal that cannot belong to the file must neither change it nor stop the open, and is gone
// once the file is open.
TEST_F(KeyedFileJournalFilesTest, JournalsThatDoNotFitAreIgnored) {
  CreateKeyedFile(engine, file, Path("A.IDX"), 8, false);
  for (int i = 1; i <= 80; ++i) ASSERT_TRUE(Insert(file, TwoDigits(i % 100), i));
  CloseKeyedFile(file);
  const KeyedItems expected = Tree("A.IDX", 8).items;

  // A real journal of a key-length-12 file: its second commit killed just
  // before the journal is emptied.
  auto makeOtherJournal = [&](int killAt) {
    PosixFileSystem victim;
    KillingFileSystem killer(victim, killAt);
    KeyedFileEngine other;
    KeyedFile otherFile;
    InitKeyedFiles(other, killer);
    try {
      CreateKeyedFile(other, otherFile, Path("B.IDX"), 12, false);
      for (int i = 1; i <= 80; ++i) Insert(otherFile, TwoDigits(i), i);
      CommitKeyedFile(otherFile);
      for (int i = 1; i <= 80; i += 2) Remove(otherFile, TwoDigits(i));
      CommitKeyedFile(otherFile);
    } catch (const ProcessKilled&) {
    }
    return killer.changes();
  };
  // The inner call runs unkilled and returns its number of changes; the outer one repeats the
  // sequence and dies at the change of that number.
  makeOtherJournal(makeOtherJournal(0));
  const std::string otherJournal = ReadFile("B.IDX-journal");
  ASSERT_GT(otherJournal.size(), 1000u);
  // The explicit length 7 keeps the zero bytes, at which a plain literal would stop after four
  // characters. B.IDX has records of 1055 bytes and A.IDX of 855, which is why the last journal
  // does not fit.
  const struct {
    const char* what;
    std::string journal;
  } kCases[] = {
      {"empty", ""},
      {"garbage", std::string(5000, 'x')},
      {"cut inside its header", std::string("VKJ2\0\0\0", 7)},
      {"cut inside the header of the earlier form", std::string("VKJ1\0\0\0", 7)},
      {"of a file with another record size", otherJournal},
  };
  for (const auto& c : kCases) {
    WriteFile("A.IDX-journal", c.journal);
    ASSERT_TRUE(OpenKeyedFile(engine, file, Path("A.IDX"), 8, false)) << c.what;
    EXPECT_EQ(expected, Stepped(file)) << c.what;
    EXPECT_FALSE(FileThere("A.IDX-journal")) << c.what;
    CloseKeyedFile(file);
  }
}

// A journal left under the new file's name must not be replayed into it. The create removes it,
// the first commit makes a new one and the close deletes that.
TEST_F(KeyedFileJournalFilesTest, CreatingAFileDiscardsItsOldJournal) {
  WriteFile("N.IDX-journal", std::string(3000, 'j'));
  CreateKeyedFile(engine, file, Path("N.IDX"), 12, false);
  EXPECT_FALSE(FileThere("N.IDX-journal"));
  ASSERT_TRUE(Insert(file, "k", 1));
  CommitKeyedFile(file);
  EXPECT_TRUE(FileThere("N.IDX-journal"));
  CloseKeyedFile(file);
  EXPECT_FALSE(FileThere("N.IDX-journal"));
}

}  // namespace

namespace {

// A journal left by a run killed after two commits since its checkpoint, and
// the states: at the checkpoint, after the first and after the second commit.
class KeyedFileJournalDamageTest : public KeyedFileFixture {
 protected:
  // The states hold 80, 120 and 93 keys: 80 numbered ones, 40 more ending in b, then 27 removes
  // (1, 4, up to 79). The full checkpoint puts the first 80 into the file, so the journal holds
  // just the two commits after it.
  void SetUp() override {
    KeyedFileEngine runEngine;
    InitKeyedFiles(runEngine, files);
    CreateKeyedFile(runEngine, killed, Path("R.IDX"), 12, false);
    for (int i = 1; i <= 80; ++i) ASSERT_TRUE(Insert(killed, TwoDigits(i), i));
    CheckpointKeyedFile(killed, CheckpointMode::Full);
    states.push_back(Stepped(killed));
    for (int i = 1; i <= 40; ++i) ASSERT_TRUE(Insert(killed, TwoDigits(i) + "b", i));
    CommitKeyedFile(killed);
    states.push_back(Stepped(killed));
    firstCommitEnd = ReadFile("R.IDX-journal").size();
    for (int i = 1; i <= 80; i += 3) ASSERT_TRUE(Remove(killed, TwoDigits(i)));
    CommitKeyedFile(killed);
    states.push_back(Stepped(killed));
    file_ = ReadFile("R.IDX");
    journal = ReadFile("R.IDX-journal");
    ASSERT_GT(journal.size(), firstCommitEnd);
  }

  // Sets a longint of the last commit entry and seals it again, as a
  // hand-made journal would.
  static std::string WithLastCommitLength(std::string bytes, std::int32_t length) {
    // The commit entry is the last 40 bytes, with the length at offset 12 and the checksum at 36,
    // taken over the 36 bytes before it and seeded with the number at offset 4. Without a new
    // checksum the entry would not be valid, and the length itself would go untested.
    auto* entry = reinterpret_cast<std::uint8_t*>(bytes.data()) + bytes.size() - 40;
    PutInt32Le(entry + 12, length);
    PutUInt32Le(entry + 36, JournalChecksum(GetUInt32Le(entry + 4), entry, 36));
    return bytes;
  }

  KeyedFile killed;  // never closed: the run was killed
  std::vector<KeyedItems> states;
  std::size_t firstCommitEnd = 0;
  std::string file_, journal;
};

// Separates two kinds of bad journal. A cut tail or a commit that never arrived falls back to the
// commit before it; a wrong entry with valid ones behind it, or a sealed commit with an impossible
// length, stops the open with code 201.
TEST_F(KeyedFileJournalDamageTest, TornTailsRecoverAndDamageIsRefused) {
  std::string damaged = journal;
  damaged[16 + 100] ^= 0x40;  // inside the first image of the first commit
  std::string lost = journal;  // the first commit's write never reached the disk
  // Zeros stand for a write that never arrived. The second commit is intact, yet must not be
  // applied alone, since its pages build on the first: the result is state 0, not 2.
  std::fill(lost.begin() + 16, lost.begin() + static_cast<std::ptrdiff_t>(firstCommitEnd), '\0');
  const struct {
    const char* what;
    std::string journal;
    // Cutting 30 bytes from the first commit leaves 10 of its 40-byte commit entry, so no commit
    // is complete and the file stays at state 0.
    int state;  // -1: refused
  } kCases[] = {
      {"whole", journal, 2},
      {"cut inside the second commit", journal.substr(0, journal.size() - 700), 1},
      {"cut inside the first commit", journal.substr(0, firstCommitEnd - 30), 0},
      {"the first commit lost, the second kept", lost, 0},
      {"damaged entry with valid entries after it", damaged, -1},
      {"committed length 1", WithLastCommitLength(journal, 1), -1},
      {"committed length -1", WithLastCommitLength(journal, -1), -1},
      {"committed length 2^31-1", WithLastCommitLength(journal, 0x7FFFFFFF), -1},
  };
  for (const auto& c : kCases) {
    WriteFile("R.IDX", file_);
    WriteFile("R.IDX-journal", c.journal);
    KeyedFileEngine openEngine;
    InitKeyedFiles(openEngine, files);
    KeyedFile opened;
    const int code = TerminationOf([&] { OpenKeyedFile(openEngine, opened, Path("R.IDX"), 12, false); });
    if (c.state < 0) {
      // A refused open gives its reason in refusal and leaves both files byte for byte as they
      // were.
      EXPECT_EQ(201, code) << c.what;
      EXPECT_NE("", openEngine.refusal) << c.what;
      EXPECT_EQ(file_, ReadFile("R.IDX")) << c.what;
      EXPECT_EQ(c.journal, ReadFile("R.IDX-journal")) << c.what;
      continue;
    }
    ASSERT_EQ(0, code) << c.what;
    EXPECT_EQ(states[static_cast<std::size_t>(c.state)], Stepped(opened)) << c.what;
    CloseKeyedFile(opened);
    EXPECT_EQ("", Tree("R.IDX", 12).fault) << c.what;
    EXPECT_FALSE(FileThere("R.IDX-journal")) << c.what;
  }
}

// A journal of the earlier undo/redo form, as the previous build leaves it.
class LegacyJournal {
 public:
  // Builds the 36-byte header: mark, salt, record size, committed length in records, the first 14
  // bytes of the file, two zero bytes and a checksum of the 32 bytes before it. This checksum is
  // seeded with 0, those of the entries with kSalt.
  LegacyJournal(std::int32_t committedLength, const std::string& committedHeader) {
    bytes_.assign(36, 0);
    auto* p = reinterpret_cast<std::uint8_t*>(bytes_.data());
    std::memcpy(p, "VKJ1", 4);
    PutUInt32Le(p + 4, kSalt);
    PutUInt32Le(p + 8, 1055);
    PutInt32Le(p + 12, committedLength);
    std::memcpy(p + 16, committedHeader.data(), 14);
    PutUInt32Le(p + 32, JournalChecksum(0, p, 32));
  }
  // Kind 1 carries a page's old contents and kind 2 its new ones. With 8 bytes in front and 4 of
  // checksum behind, an image of 1055 bytes takes 1067.
  void Image(std::uint32_t kind, std::int32_t record, const std::string& image) {
    std::string entry(8, '\0');
    PutUInt32Le(reinterpret_cast<std::uint8_t*>(entry.data()), kind);
    PutInt32Le(reinterpret_cast<std::uint8_t*>(entry.data()) + 4, record);
    Seal(entry + image);
  }
  // Its presence decides whether recovery goes forward or back. The 14 header bytes end at offset
  // 22, so the last two of the 24 stay zero.
  void Commit(std::int32_t newLength, const std::string& newHeader) {
    std::string entry(24, '\0');
    PutUInt32Le(reinterpret_cast<std::uint8_t*>(entry.data()), 3);
    PutInt32Le(reinterpret_cast<std::uint8_t*>(entry.data()) + 4, newLength);
    std::memcpy(entry.data() + 8, newHeader.data(), 14);
    Seal(entry);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  static constexpr std::uint32_t kSalt = 4711;
  void Seal(std::string entry) {
    std::uint8_t sum[4];
    PutUInt32Le(sum, JournalChecksum(kSalt, reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()));
    bytes_ += entry + std::string(reinterpret_cast<const char*>(sum), 4);
  }
  std::string bytes_;
};

// Takes the file's bytes before and after a set of changes and builds by hand the journals that
// lead from one to the other: forward when a commit entry is there, back when it is not.
TEST_F(KeyedFileJournalFilesTest, JournalOfTheEarlierFormStillRecovers) {
  CreateKeyedFile(engine, file, Path("L.IDX"), 12, false);
  for (int i = 1; i <= 60; ++i) ASSERT_TRUE(Insert(file, TwoDigits(i), i));
  CloseKeyedFile(file);
  const std::string before = ReadFile("L.IDX");
  const KeyedItems itemsBefore = Tree("L.IDX", 12).items;
  ASSERT_TRUE(OpenKeyedFile(engine, file, Path("L.IDX"), 12, false));
  for (int i = 61; i <= 99; ++i) ASSERT_TRUE(Insert(file, TwoDigits(i), i));
  for (int i = 1; i <= 30; i += 2) ASSERT_TRUE(Remove(file, TwoDigits(i)));
  CloseKeyedFile(file);
  const std::string after = ReadFile("L.IDX");
  const KeyedItems itemsAfter = Tree("L.IDX", 12).items;
  const auto lengthOf = [](const std::string& f) { return static_cast<std::int32_t>(f.size() / 1055); };
  // Yields an empty string past the end of the file, so a page that only the later file has
  // compares as changed.
  const auto record = [](const std::string& f, std::int32_t r) {
    return r * 1055u < f.size() ? f.substr(r * 1055u, 1055) : std::string();
  };

  LegacyJournal redo(lengthOf(before), before.substr(0, 14));
  // Record 0 is left out because its first 14 bytes travel in the journal's header and commit
  // entry. A page new in the later file gets 1055 zeros as its old contents.
  for (std::int32_t r = 1; r < lengthOf(after); ++r) {
    if (record(before, r) != record(after, r)) redo.Image(1, r, record(before, r).empty() ? std::string(1055, '\0') : record(before, r));
    if (record(before, r) != record(after, r)) redo.Image(2, r, record(after, r));
  }
  redo.Commit(lengthOf(after), after.substr(0, 14));
  LegacyJournal undo(lengthOf(before), before.substr(0, 14));
  // Stops at the old length: later pages have no earlier contents, and the journal's header says
  // where the file ended.
  for (std::int32_t r = 1; r < lengthOf(before); ++r) {
    if (record(before, r) != record(after, r)) undo.Image(1, r, record(before, r));
  }
  LegacyJournal impossible(0x7FFFFFFF, before.substr(0, 14));

  // The torn case keeps the old pages and adds only the tail by which the file had grown. Cutting
  // 9 bytes takes the last undo image's checksum and 5 bytes of its contents.
  const struct {
    const char* what;
    std::string file, journal;
    const KeyedItems* expected;  // null: refused
  } kCases[] = {
      {"committed: rolled forward", before, redo.bytes(), &itemsAfter},
      {"not committed: rolled back", after, undo.bytes(), &itemsBefore},
      // An undo image precedes its page's overwrite: torn, nothing was overwritten.
      {"torn in its undo images: rolled back", before + after.substr(before.size()),
       undo.bytes().substr(0, undo.bytes().size() - 9), &itemsBefore},
      {"impossible committed length", after, impossible.bytes(), nullptr},
  };
  for (const auto& c : kCases) {
    WriteFile("L.IDX", c.file);
    WriteFile("L.IDX-journal", c.journal);
    KeyedFileEngine openEngine;
    InitKeyedFiles(openEngine, files);
    KeyedFile opened;
    const int code = TerminationOf([&] { OpenKeyedFile(openEngine, opened, Path("L.IDX"), 12, false); });
    if (c.expected == nullptr) {
      EXPECT_EQ(201, code) << c.what;
      EXPECT_EQ(c.journal, ReadFile("L.IDX-journal")) << c.what;
      EXPECT_EQ(c.file, ReadFile("L.IDX")) << c.what;
      continue;
    }
    ASSERT_EQ(0, code) << c.what;
    EXPECT_EQ(*c.expected, Tree("L.IDX", 12).items) << c.what;
    EXPECT_EQ(*c.expected, Stepped(opened)) << c.what;
    CloseKeyedFile(opened);
    EXPECT_EQ("", Tree("L.IDX", 12).fault) << c.what;
    EXPECT_FALSE(FileThere("L.IDX-journal")) << c.what;
  }
}

}  // namespace

namespace {

// Commits after each of 6000 inserts. As 6007 is prime and does not divide 7919, i * 7919 % 6007
// gives a different key for each i below 6007, in scattered order: 0, 1912, 3824 and so on.
TEST_F(KeyedFileJournalFilesTest, LongRunOfCommitsKeepsTheJournalShort) {
  CreateKeyedFile(engine, file, Path("G.IDX"), 12, false);
  std::int64_t longest = 0;
  for (int i = 0; i < 6000; ++i) {
    ASSERT_TRUE(Insert(file, std::to_string(i * 7919 % 6007), i));
    CommitKeyedFile(file);
    longest = std::max(longest, file.journal.length);
  }
  // A commit past the limit runs a checkpoint: the file has the commits, the
  // journal starts again.
  EXPECT_LE(longest, kCheckpointJournalBytes + 4 * 1071);
  EXPECT_LT(ReadFile("G.IDX-journal").size(), static_cast<std::size_t>(longest));
  // Read before the close, so these pages came from checkpoints during the run; 6000 keys at 50 to
  // a page need at least 120 pages.
  EXPECT_GT(ReadFile("G.IDX").size(), 100 * 1055u);
  CloseKeyedFile(file);
  const KeyedTreeReport tree = Tree("G.IDX", 12);
  EXPECT_EQ("", tree.fault);
  EXPECT_EQ(6000u, tree.items.size());
}

}  // namespace

namespace {

// Fails the first call of one kind once `armed`.
class FailingAtClose : public ForwardingFileSystem {
 public:
  enum class Call { Write, Force, Delete };
  FailingAtClose(FileSystem& base, Call call) : ForwardingFileSystem(base), call_(call) {}
  bool armed = false;
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    if (Fails(Call::Write)) return IoFail(DosError::DiskFull, NameOf(handle));
    return base_.WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    if (Fails(Call::Write)) return IoFail(DosError::DiskFull, NameOf(handle));
    return base_.WriteAt(handle, offset, bytes);
  }
  IoResult ForceWrittenFiles() override {
    if (Fails(Call::Force)) return IoFail(DosError::DeviceWriteFault, "");
    return base_.ForceWrittenFiles();
  }
  IoResult ForceFile(FileHandle handle) override {
    if (Fails(Call::Force)) return IoFail(DosError::DeviceWriteFault, "");
    return base_.ForceFile(handle);
  }
  IoResult DeleteFile(const std::string& path) override {
    if (Fails(Call::Delete)) return IoFail(DosError::AccessDenied, path);
    return base_.DeleteFile(path);
  }

 private:
  // A hit disarms it, so exactly one call fails and the second close can succeed. Calls of another
  // kind pass without disarming it.
  bool Fails(Call call) {
    if (!armed || call != call_) return false;
    armed = false;
    return true;
  }
  Call call_;
};

// Each stage of the close has to report its failure with its own code. The commit is in the
// journal before the forcing and the delete, so only a failed journal write loses the last 39
// keys.
TEST_F(KeyedFileJournalFilesTest, FailuresWhileClosingAreReported) {
  const struct {
    const char* what;
    FailingAtClose::Call call;
    int code;
    bool lastChangesKept;  // at the next open
  } kCases[] = {
      {"the commit's journal write", FailingAtClose::Call::Write, 101, false},
      {"a forcing", FailingAtClose::Call::Force, 160, true},
      {"the journal's delete", FailingAtClose::Call::Delete, 5, true},
  };
  for (const auto& c : kCases) {
    FailingAtClose failing(files, c.call);
    KeyedFileEngine closeEngine;
    InitKeyedFiles(closeEngine, failing);
    CreateKeyedFile(closeEngine, file, Path("C.IDX"), 12, false);
    for (int i = 1; i <= 60; ++i) ASSERT_TRUE(Insert(file, TwoDigits(i), i));
    CommitKeyedFile(file);
    for (int i = 61; i <= 99; ++i) ASSERT_TRUE(Insert(file, TwoDigits(i), i));
    failing.armed = true;
    EXPECT_EQ(c.code, TerminationOf([&] { CloseKeyedFile(file); })) << c.what;
    EXPECT_EQ(0, TerminationOf([&] { CloseKeyedFile(file); })) << c.what;  // the exit procedure's
    ASSERT_TRUE(OpenKeyedFile(engine, file, Path("C.IDX"), 12, false)) << c.what;
    EXPECT_EQ(c.lastChangesKept ? 99u : 60u, Stepped(file).size()) << c.what;
    CloseKeyedFile(file);
    EXPECT_EQ("", Tree("C.IDX", 12).fault) << c.what;
  }
}

}  // namespace
