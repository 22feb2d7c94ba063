#pragma once

#include <QString>

#include "fs/handles.h"

// While alive, asks the login manager not to suspend or shut down. Where no such
// service runs (a container, CI) it holds nothing and the job runs all the same.
class TSleepInhibit {
 public:
  explicit TSleepInhibit(const QString& why);
  ~TSleepInhibit();  // releases the lock
  TSleepInhibit(const TSleepInhibit&) = delete;
  TSleepInhibit& operator=(const TSleepInhibit&) = delete;
  bool Held() const;

 private:
  // The lock is this descriptor: logind keeps it while any copy of it stays open.
  TFd Fd;
};
