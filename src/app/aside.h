#pragma once
// Slow library calls on a thread of their own while the window's thread waits in an
// event loop that leaves out user input: the window repaints and answers the desktop
// and the accessibility bus, while clicks and keys wait for the job, as its handlers
// expect. What the call reports back runs nested in that loop.
#include <QObject>
#include <memory>

#include "disc/aside.h"

class TQtAside : public TAside {
 public:
  TQtAside();
  ~TQtAside() override;
  void Run(const std::function<void()>& work) override;
  void Run(const std::function<void()>& work, const std::function<void()>& meanwhile) override;
  void Call(const std::function<void()>& f) override;

 private:
  struct TWorker;
  // One thread kept for the calls: a verification hands it every file, and a thread
  // and an event loop's wait for each of thousands of small files cost more than
  // comparing them.
  std::unique_ptr<TWorker> FWorker;
};
