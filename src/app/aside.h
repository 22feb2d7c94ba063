#pragma once
// Slow library calls on a thread of their own while the window's thread waits in an
// event loop that leaves out user input: the window repaints and answers the desktop
// and the accessibility bus, while clicks and keys wait for the job, as its handlers
// expect. What the call reports back runs nested in that loop.
#include <QObject>

#include "disc/aside.h"

class TQtAside : public TAside {
 public:
  void Run(const std::function<void()>& work) override;
  void Call(const std::function<void()>& f) override;
};
