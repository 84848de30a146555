#ifndef VARNO_TESTS_HUDSON_BASEFIXTURE_H_
#define VARNO_TESTS_HUDSON_BASEFIXTURE_H_

#include <memory>
#include <string>

#include "run/RunContext.h"
#include "support/RunFixture.h"

// The sample node with an empty message base in dir + "bbs/", its settings
// read into ctx (the base not yet open).
class BaseFixture : public RunFixture {
 protected:
  BaseFixture();

  // A fresh run on `fs` over the same node, its settings read.
  std::unique_ptr<RunContext> ContextOn(FileSystem& fs);

  // The bytes of a base file, by its name ("MSGINFO.BBS").
  std::string BaseFile(const std::string& name) const { return Read("bbs/" + name); }
  void WriteBaseFile(const std::string& name, const std::string& bytes) { Write("bbs/" + name, bytes); }
  // All eight base files and X.$$$, name and bytes, for comparing states.
  std::string BaseState() const;
};

#endif  // VARNO_TESTS_HUDSON_BASEFIXTURE_H_
