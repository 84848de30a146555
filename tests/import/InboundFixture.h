#ifndef VARNO_TESTS_IMPORT_INBOUNDFIXTURE_H_
#define VARNO_TESTS_IMPORT_INBOUNDFIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "run/RunContext.h"
#include "support/FakeSystem.h"
#include "support/RunFixture.h"

// A node for the packet directory phase: in/ (FilesPath and UnArcPath),
// quarn/ (QuarnPath), own address 2:250/10 and point 2:250/10.5, a machine
// in boot "boot-1". NewRun gives a fresh run of the node on any file system,
// as the next start of the program would be.
class InboundFixture : public RunFixture {
 protected:
  InboundFixture();

  std::unique_ptr<RunContext> NewRun(FileSystem& fileSystem);
  void Configure(RunContext& run);

  // The names in a directory of the node, sorted.
  std::vector<std::string> Names(const std::string& directory) const;

  FakeSystem system;
  std::string in;     // dir + "in/"
  std::string quarn;  // dir + "quarn/"
};

#endif  // VARNO_TESTS_IMPORT_INBOUNDFIXTURE_H_
