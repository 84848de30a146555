#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/Termination.h"
#include "keyedfile/KeyedFile.h"
#include "keyedfile/KeyedFileFixture.h"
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
  void SetUp() override {
    keyLength = GetParam();
    std::mt19937 rng(1234);
    Model model;
    CreateKeyedFile(engine, file, Path("J.IDX"), keyLength, false);
    while (model.size() < 300) {
      std::string key = RandomKey(rng).substr(0, static_cast<std::size_t>(keyLength));
      const std::int32_t value = static_cast<std::int32_t>(rng());
      if (model.emplace(key, value).second) {
        ASSERT_TRUE(Insert(file, key, value));
      }
    }
    CloseKeyedFile(file);
    base = ReadFile("J.IDX");
    states.push_back(model);

    auto addTransaction = [&](int inserts, int removes) {
      while (inserts + removes > 0) {
        if (inserts > 0 && (removes == 0 || rng() % 2 == 0)) {
          std::string key = RandomKey(rng).substr(0, static_cast<std::size_t>(keyLength));
          if (model.count(key) != 0) continue;
          const std::int32_t value = static_cast<std::int32_t>(rng());
          model[key] = value;
          steps.push_back({Action::Insert, key, value});
          --inserts;
        } else {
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
    steps.push_back({Action::Close, ""});
  }

  // Runs the steps on the base file through `fs`; `commits` counts the
  // commits that returned.
  void Apply(KillingFileSystem& fs, int& commits) {
    changesBeforeCommit.clear();
    changesAfterCommit.clear();
    KeyedFileEngine runEngine;
    KeyedFile runFile;
    InitKeyedFiles(runEngine, fs, kPageStackSize);
    ASSERT_TRUE(OpenKeyedFile(runEngine, runFile, Path("J.IDX"), keyLength, false));
    for (const Step& step : steps) {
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
          CheckpointKeyedFile(runFile);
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
    ASSERT_EQ(3, commits);
    const std::vector<std::string>& log = recorder.log();
    for (int before : changesBeforeCommit) {
      int at = before;
      while (at < static_cast<int>(log.size()) && log[static_cast<std::size_t>(at)] != "write " + Path("J.IDX-journal")) ++at;
      ASSERT_LT(at, static_cast<int>(log.size()));
      commitPoints.push_back(at + 1);
    }
    lastChangeOfCommit = changesAfterCommit;
    changesOfRun = recorder.changes();
  }

  // The commits whose commit entry reached the journal before change n.
  std::size_t CommittedBefore(int n) const {
    return static_cast<std::size_t>(std::count_if(commitPoints.begin(), commitPoints.end(),
                                                  [n](int point) { return point < n; }));
  }

  void RestoreBase() {
    WriteFile("J.IDX", base);
    files.DeleteFile(Path("J.IDX-journal"));
  }

  // Opens the file as the next run would and checks it holds `expected`.
  void ExpectState(const Model& expected, const std::string& context) {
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
      ASSERT_TRUE(committed == static_cast<std::size_t>(commits) || committed == static_cast<std::size_t>(commits) + 1);
      ExpectState(states[committed], "killed at change " + std::to_string(n) + (tear ? " (torn)" : "") +
                                         " after " + std::to_string(commits) + " commits returned");
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 15) << "the steps should take many changes";
  }
}

TEST_P(KeyedFileJournalTest, RecoverySurvivesBeingKilledItself) {
  FindCommitPoints();
  const struct {
    const char* what;
    int killAt;
    std::size_t state;
  } kCases[] = {
      {"killed right after the second commit", lastChangeOfCommit[1] + 1, 2},
      {"killed halfway through the checkpoint", lastChangeOfCommit[1] + 8, 2},
  };
  for (const auto& c : kCases) {
    RestoreBase();
    {
      PosixFileSystem victim;
      KillingFileSystem killer(victim, c.killAt);
      int commits = 0;
      EXPECT_THROW(Apply(killer, commits), ProcessKilled) << c.what;
      ASSERT_EQ(2, commits) << c.what;
    }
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
      if (!killed) break;
      ExpectState(states[c.state], std::string(c.what) + ", recovery killed at change " + std::to_string(m));
      if (HasFailure()) return;
    }
    ExpectState(states[c.state], c.what);
  }
}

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
          ++commits;
        }
        if (step.action == Action::Checkpoint) CheckpointKeyedFile(runFile);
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
    EXPECT_TRUE(got == ItemsOf(states[done]) || (done + 1 < states.size() && got == ItemsOf(states[done + 1])))
        << "write " << failAt << " failed after " << commits << " commits";
    EXPECT_EQ("", Tree("J.IDX", keyLength).fault) << "write " << failAt;
  }
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, KeyedFileJournalTest, ::testing::Values(12, 7));

class KeyedFileJournalFilesTest : public KeyedFileFixture {};

TEST_F(KeyedFileJournalFilesTest, CommitIsOneJournalWrite) {
  CountingFileSystem counting(files);
  KeyedFileEngine counted;
  InitKeyedFiles(counted, counting);
  CreateKeyedFile(counted, file, Path("W.IDX"), 12, false);
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(Insert(file, std::to_string(100000 + 2 * i), i));
  CheckpointKeyedFile(file);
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
  makeOtherJournal(makeOtherJournal(0));
  const std::string otherJournal = ReadFile("B.IDX-journal");
  ASSERT_GT(otherJournal.size(), 1000u);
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
