/*
 * Builds runs over the sample node that share one clock, console and log, and turns the base files
 * into one string for comparison.
 */
#include "hudson/BaseFixture.h"

#include "run/ReadSettings.h"
#include "support/SampleNode.h"

BaseFixture::BaseFixture() {
  WriteSampleNode(dir);
  ReadSettings(ctx);
}

std::unique_ptr<RunContext> BaseFixture::ContextOn(FileSystem& fs) {
  auto run = std::make_unique<RunContext>(Platform{fs, clock, console, userBreak});
  // Handed over before ReadSettings, so that the lines logged there already go to the shared log.
  run->run.logFile = ctx.run.logFile;
  ReadSettings(*run);
  return run;
}

std::string BaseFixture::BaseState() const {
  std::string state;
  for (const char* name : {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "USERS.BBS",
                           "ECHOMAIL.BBS", "NETMAIL.BBS"}) {
    // An empty file gives "=" and an absent one " missing", so the two states differ.
    state += std::string(name) + (There("bbs/" + std::string(name)) ? "=" + BaseFile(name) : " missing") + "\n";
  }
  return state;
}
