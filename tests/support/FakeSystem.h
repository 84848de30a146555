#ifndef VARNO_TESTS_SUPPORT_FAKESYSTEM_H_
#define VARNO_TESTS_SUPPORT_FAKESYSTEM_H_

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

#include "platform/System.h"

// A machine the test describes: its boot id and time, our process id and
// the ids of the processes that are alive (ours always is).
class FakeSystem : public System {
 public:
  std::string bootId = "boot-1";
  std::int64_t bootTime = 0;  // seconds since the epoch; 0: unknown
  std::int32_t pid = 4242;
  std::set<std::int32_t> alive;

  std::string BootId() override { return bootId; }
  std::int64_t BootTime() override { return bootTime; }
  std::int32_t ProcessId() override { return pid; }
  bool ProcessAlive(std::int32_t id) override { return id == pid || alive.count(id) > 0; }

  // Started again after a power loss: every file on the disk now was last
  // changed before this boot.
  void Restart() {
    using namespace std::chrono;
    bootTime = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + 1;
  }
};

#endif  // VARNO_TESTS_SUPPORT_FAKESYSTEM_H_
