#include <csignal>

#include "platform/UserBreak.h"

namespace {

// A signal handler can reach nothing but a flag of static storage.
volatile std::sig_atomic_t breakSeen = 0;

extern "C" void OnBreakSignal(int) { breakSeen = 1; }

}  // namespace

SignalUserBreak::SignalUserBreak() {
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

bool SignalUserBreak::Requested() { return breakSeen != 0; }
