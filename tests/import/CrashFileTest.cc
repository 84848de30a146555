/*
 * Checks the two small files that let a later run resume a packet after a crash: the record of the
 * packet in progress, and the mark naming a message that was resumed. Tests set the crash fields
 * of a run, call the write, mark or exit functions, and then decode what is on disk. Another run
 * over the same directory stands for the next start of the program.
 */
#include "import/CrashFile.h"

#include <gtest/gtest.h>

#include <array>

#include "import/InboundFixture.h"
#include "support/FaultFileSystems.h"

namespace {

class CrashFileTest : public InboundFixture {
 protected:
  CrashRecord OnDisk() {
    std::string bytes = ReadFile("quarn/Varno.CRF");
    CrashRecord record;
    EXPECT_TRUE(DecodeCrashRecord(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), record));
    return record;
  }
  CrashMark Mark() {
    // The mark is read through a new run, so the answer comes from the disk and not from the
    // memory of the run under test.
    auto run = NewRun(files);
    CrashMark mark;
    EXPECT_TRUE(ReadCrashMark(*run, mark));
    return mark;
  }
};

TEST(CrashMark, RoundTripAndDamage) {
  std::array<std::uint8_t, kCrashMarkBytes> bytes{};
  EncodeCrashMark(CrashMark{"boot", "/in/1.PKT", 1234}, bytes);
  CrashMark mark;
  ASSERT_TRUE(DecodeCrashMark(bytes, mark));
  EXPECT_EQ("boot", mark.bootId);
  EXPECT_EQ("/in/1.PKT", mark.packetName);
  EXPECT_EQ(1234, mark.resumeOffset);
  // A span even one byte short must be refused, since the mark has a fixed size.
  EXPECT_FALSE(DecodeCrashMark(std::span(bytes).first(kCrashMarkBytes - 1), mark));
  bytes[0] = 64;  // a boot id longer than its field
  EXPECT_FALSE(DecodeCrashMark(bytes, mark));
}

TEST_F(CrashFileTest, TheRecordIsCreatedOnceAndThenRewrittenInPlaceWithOneWrite) {
  // With 0 as its stopping point the wrapper lets these changes through and serves as a log of
  // them.
  KillingFileSystem watching(files, 0);
  auto run = NewRun(watching);
  run->crash = CrashRecord{in + "00000001.PKT", 0, 1, 1, {}};
  WriteCrashFile(*run);
  EXPECT_EQ("boot-1", Mark().bootId);
  // Taken after the first write, so that the steps which create the file are not counted below.
  std::size_t before = watching.log().size();
  for (std::int32_t offset : {58, 200, 4000}) {
    run->crash.resumeOffset = offset;
    WriteCrashFile(*run);
    EXPECT_EQ(offset, OnDisk().resumeOffset);
  }
  // Three offsets give exactly three log entries: no new creation, truncation or forcing goes with
  // a rewrite.
  EXPECT_EQ(std::vector<std::string>(3, "write " + quarn + "Varno.CRF"),
            std::vector<std::string>(watching.log().begin() + static_cast<std::ptrdiff_t>(before),
                                     watching.log().end()));
  EXPECT_EQ(262u, ReadFile("quarn/Varno.CRF").size());
  EXPECT_EQ(in + "00000001.PKT", OnDisk().packetName);
  RemoveCrashFile(*run);
  EXPECT_FALSE(FileThere("quarn/Varno.CRF"));
}

// On the real disk the record is mapped after its first write, and so is a
// record opened for a resume: later rewrites cost no system call.
TEST_F(CrashFileTest, TheRealDiskRewritesTheRecordThroughAMapping) {
  auto run = NewRun(files);
  run->crash = CrashRecord{in + "00000001.PKT", 0, 1, 1, {}};
  WriteCrashFile(*run);
  ASSERT_NE(nullptr, run->inbound.crashMapping);
  run->crash.resumeOffset = 4000;
  WriteCrashFile(*run);
  EXPECT_EQ(4000, OnDisk().resumeOffset);
  SaveCrashFileAtExit(*run, 2);
  // The exit procedure must also release the mapping, or it would outlive the file's use by this
  // run.
  EXPECT_EQ(nullptr, run->inbound.crashMapping);

  auto resumed = NewRun(files);
  ASSERT_TRUE(OpenCrashFile(*resumed));
  ASSERT_NE(nullptr, resumed->inbound.crashMapping);
  resumed->crash.resumeOffset = 5000;
  WriteCrashFile(*resumed);
  EXPECT_EQ(5000, OnDisk().resumeOffset);
  // The resumed run set only the offset, so the name can be right only if opening the file brought
  // the old record back.
  EXPECT_EQ(in + "00000001.PKT", OnDisk().packetName);
  RemoveCrashFile(*resumed);
  EXPECT_EQ(nullptr, resumed->inbound.crashMapping);
  EXPECT_FALSE(FileThere("quarn/Varno.CRF"));
}

TEST_F(CrashFileTest, TheExitProcedureKeepsTheMarkOnlyForEndsThatMayComeFromTheMessage) {
  const struct {
    int termination;
    bool kept;
  } kCases[] = {
      {209, false},  // configuration fault
      {210, false},  // no disk space
      {255, false},  // user break
      {101, false},  // disk full
      {2, true},   {5, true},  {162, true},  // other I/O errors
      {203, true},   // out of memory
      {250, true},   // signature file fault
  };
  for (const auto& c : kCases) {
    auto run = NewRun(files);
    run->crash = CrashRecord{in + "00000001.PKT", 300, 1, 1, {}};
    WriteCrashFile(*run);
    // Sets the mark that the exit procedure then has to keep or empty, depending on the
    // termination code.
    MarkResumedMessage(*run);
    SaveCrashFileAtExit(*run, c.termination);
    // The record itself survives in every case, so the next run can still resume at 300. Only the
    // packet name in the mark depends on the code: 209 empties it, 203 leaves it.
    EXPECT_EQ(300, OnDisk().resumeOffset) << c.termination;
    EXPECT_EQ(c.kept ? in + "00000001.PKT" : "", Mark().packetName) << c.termination;
    EXPECT_EQ(kNoFile, run->inbound.crashFile);
  }
}

TEST_F(CrashFileTest, TheExitProcedureWritesNothingOutsideAPacket) {
  auto run = NewRun(files);
  // No packet was begun in this run, so even a user break must leave quarn/ empty.
  SaveCrashFileAtExit(*run, 255);
  EXPECT_EQ(std::vector<std::string>{}, Names("quarn"));
}

}  // namespace
