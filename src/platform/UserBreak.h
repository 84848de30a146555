#ifndef VARNO_PLATFORM_USERBREAK_H_
#define VARNO_PLATFORM_USERBREAK_H_

// Tells whether the user (or a scheduler) asked the run to stop.
class UserBreak {
 public:
  virtual ~UserBreak() = default;
  virtual bool Requested() = 0;
};

// Ctrl-C (SIGINT), SIGTERM and SIGHUP. The handler only sets a flag; the run
// looks at it at its safe points, so the exit procedure still runs.
class SignalUserBreak : public UserBreak {
 public:
  SignalUserBreak();  // installs the handlers
  bool Requested() override;
};

// Never breaks unless told to; tests use it.
class ManualUserBreak : public UserBreak {
 public:
  bool Requested() override { return requested; }
  bool requested = false;
};

#endif  // VARNO_PLATFORM_USERBREAK_H_
