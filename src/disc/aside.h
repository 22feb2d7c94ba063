#pragma once
// Where slow library calls run. A window must not stop answering while a drive spins up,
// moves its tray or reads its table of contents, yet its jobs keep their order: the
// caller waits for each call, and what the call reports back (a write's progress) runs
// on the caller's thread as a call nested in the wait.
#include <functional>

class TAside {
 public:
  virtual ~TAside() = default;
  // Runs work and returns when it is over, raising what it raised.
  virtual void Run(const std::function<void()>& work) = 0;
  // The same, with meanwhile run on the caller's thread while work runs aside (in place:
  // before it). meanwhile must not call into what work uses.
  virtual void Run(const std::function<void()>& work, const std::function<void()>& meanwhile) {
    if (meanwhile) meanwhile();
    Run(work);
  }
  // From inside work: runs f on the thread that called Run, and returns when f has,
  // raising what f raised.
  virtual void Call(const std::function<void()>& f) = 0;
};

// Runs everything right where it is asked: for programs without a window to keep alive.
class TAsideInPlace : public TAside {
 public:
  using TAside::Run;
  void Run(const std::function<void()>& work) override { work(); }
  void Call(const std::function<void()>& f) override { f(); }
};

// The one in-place runner, the components' default.
TAside& InPlace();
