#ifndef VARNO_TESTS_SUPPORT_FAKESYSTEM_H_
#define VARNO_TESTS_SUPPORT_FAKESYSTEM_H_

#include <cstdint>
#include <set>
#include <string>

#include "platform/System.h"

// A machine the test describes: its boot id, our process id and the ids of
// the processes that are alive (ours always is).
class FakeSystem : public System {
 public:
  std::string bootId = "boot-1";
  std::int32_t pid = 4242;
  std::set<std::int32_t> alive;

  std::string BootId() override { return bootId; }
  std::int32_t ProcessId() override { return pid; }
  bool ProcessAlive(std::int32_t id) override { return id == pid || alive.count(id) > 0; }
};

#endif  // VARNO_TESTS_SUPPORT_FAKESYSTEM_H_
