#ifndef VARNO_PLATFORM_SYSTEM_H_
#define VARNO_PLATFORM_SYSTEM_H_

#include <cstdint>
#include <string>

// What the run needs to know about the machine and its processes: lock and
// busy files hold a process id, and a file last changed before the machine
// started cannot belong to a process alive now.
class System {
 public:
  virtual ~System() = default;
  // Changes with every start of the machine; empty when it cannot be told.
  virtual std::string BootId() = 0;
  // Seconds since the epoch before which nothing was changed by this boot
  // (a little before the start, which the kernel reports to the second);
  // 0 when it cannot be told.
  virtual std::int64_t BootTime() = 0;
  virtual std::int32_t ProcessId() = 0;
  // True while a process of that id exists (also one of another user).
  virtual bool ProcessAlive(std::int32_t pid) = 0;
};

class PosixSystem : public System {
 public:
  std::string BootId() override;
  std::int64_t BootTime() override;
  std::int32_t ProcessId() override;
  bool ProcessAlive(std::int32_t pid) override;
};

// The machine of this process, for platforms built without a test double.
System& RealSystem();

#endif  // VARNO_PLATFORM_SYSTEM_H_
