/*
 * Checks that one run at a time holds the lock file varno.lck in a directory. The file names its
 * owner by process id and boot id; TakeRunLock takes a free lock, refuses while the owner lives,
 * and takes over a lock whose owner is gone. FakeSystem decides which processes are alive, and the
 * files are real ones in a temporary directory.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/Termination.h"
#include "platform/PosixFileSystem.h"
#include "run/RunLock.h"
#include "support/FakeSystem.h"
#include "support/TempDirectoryTest.h"

namespace {

class RunLockTest : public TempDirectoryTest {
 protected:
  PosixFileSystem files;
  FakeSystem system;
};

TEST_F(RunLockTest, FreeLockIsTakenWithOurLineAndReleased) {
  RunLockResult lock = TakeRunLock(files, system, dir);
  EXPECT_EQ(RunLockOutcome::Taken, lock.outcome);
  EXPECT_EQ(dir + "varno.lck", lock.path);
  EXPECT_EQ("4242 boot-1\n", Read("varno.lck"));
  // The private name with our process id is only used while the lock is being taken and must not
  // outlast that.
  EXPECT_FALSE(There("varno.lck.4242"));
  ReleaseRunLock(files, system, dir);
  EXPECT_FALSE(There("varno.lck"));
}

TEST_F(RunLockTest, ExistingLockIsKeptOrTakenOverByItsOwner) {
  // An owner counts as alive only if its process runs and the boot id does not differ; a lock
  // without a boot id is judged by the process alone. Our own id in a lock already there must come
  // from an ended run, as we do not hold it yet.
  const struct {
    const char* name;
    const char* content;
    bool ownerAlive;
    RunLockOutcome expected;
  } kCases[] = {
      {"live owner", "77 boot-1\n", true, RunLockOutcome::Busy},
      {"dead owner", "77 boot-1\n", false, RunLockOutcome::TakenOver},
      {"owner of an earlier boot", "77 boot-0\n", true, RunLockOutcome::TakenOver},
      {"no boot id in the lock", "77\n", true, RunLockOutcome::Busy},
      {"our own id (reused)", "4242 boot-1\n", true, RunLockOutcome::TakenOver},
      {"damaged", "garbage", true, RunLockOutcome::TakenOver},
      {"empty", "", true, RunLockOutcome::TakenOver},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Write("varno.lck", c.content);
    // Process 77 from an earlier row must not make the owner in this one look alive.
    system.alive.clear();
    if (c.ownerAlive) system.alive.insert(77);
    RunLockResult lock = TakeRunLock(files, system, dir);
    EXPECT_EQ(c.expected, lock.outcome);
    if (c.expected == RunLockOutcome::Busy) {
      EXPECT_EQ(77, lock.ownerPid);
      EXPECT_EQ(c.content, Read("varno.lck"));
      // A refused run removes nothing of the owner's.
      ReleaseRunLock(files, system, dir);
      EXPECT_EQ(c.content, Read("varno.lck"));
    } else {
      EXPECT_EQ("4242 boot-1\n", Read("varno.lck"));
    }
    EXPECT_FALSE(There("varno.lck.4242"));
    // Taking over uses a second private name, which has to be gone as well.
    EXPECT_FALSE(There("varno.lck.old4242"));
  }
}

TEST_F(RunLockTest, SecondTakerIsRefused) {
  ASSERT_EQ(RunLockOutcome::Taken, TakeRunLock(files, system, dir).outcome);
  FakeSystem other;
  other.pid = 5000;
  // Without this the second run would see 4242 as dead and take the lock over.
  other.alive.insert(4242);
  RunLockResult second = TakeRunLock(files, other, dir);
  EXPECT_EQ(RunLockOutcome::Busy, second.outcome);
  EXPECT_EQ(4242, second.ownerPid);
}

// A file system that cannot make hard links (FAT, some network mounts).
class NoLinkFileSystem : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  // Fails each hard link, so that TakeRunLock has to fall back on creating the lock file itself.
  IoResult LinkFile(const std::string&, const std::string& newName) override {
    return IoFail(DosError::AccessDenied, newName);
  }
};

TEST_F(RunLockTest, WithoutHardLinksTheLockIsCreatedExclusively) {
  NoLinkFileSystem noLinks(files);
  EXPECT_EQ(RunLockOutcome::Taken, TakeRunLock(noLinks, system, dir).outcome);
  EXPECT_EQ("4242 boot-1\n", Read("varno.lck"));
  EXPECT_FALSE(There("varno.lck.4242"));
  FakeSystem other;
  other.pid = 5000;
  other.alive.insert(4242);
  // The fallback must refuse a second run just as the link does.
  EXPECT_EQ(RunLockOutcome::Busy, TakeRunLock(noLinks, other, dir).outcome);
}

TEST_F(RunLockTest, MissingDirectoryEndsTheRun) {
  try {
    TakeRunLock(files, system, dir + "nowhere/");
    // Reached only if nothing was thrown.
    FAIL() << "no termination";
  } catch (const RunTermination& termination) {
    EXPECT_EQ(3, termination.code);
  }
}

}  // namespace

namespace {

TEST_F(RunLockTest, PrivateNamesOfKilledRunsAreRemovedOnceTheLockIsOurs) {
  // Of the ids in the names below only 77 is alive, so only its file is kept on that ground.
  system.alive = {77};
  Write("varno.lck.99", "99 boot-1\n");      // died while taking the lock
  Write("varno.lck.old98", "12 boot-1\n");   // died while taking a dead lock over
  Write("varno.lck.77", "77 boot-1\n");      // a live run taking the lock right now
  Write("varno.lck.notes", "kept");          // no process id: not ours to judge
  RunLockResult lock = TakeRunLock(files, system, dir);
  ASSERT_EQ(RunLockOutcome::Taken, lock.outcome);
  EXPECT_FALSE(There("varno.lck.99"));
  EXPECT_FALSE(There("varno.lck.old98"));
  EXPECT_TRUE(There("varno.lck.77"));
  EXPECT_TRUE(There("varno.lck.notes"));
  // The files of 99 and 98; what was removed is handed back to the caller.
  EXPECT_EQ(2u, lock.leftoversRemoved.size());
}

}  // namespace
