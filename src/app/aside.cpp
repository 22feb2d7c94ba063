#include "app/aside.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

bool OnMainThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void WakeMainThread() {
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

// How long the window's thread waits for a call without its events before it waits in
// its event loop: far below what a user notices, and longer than most calls of a
// verification (a small file) take.
constexpr std::chrono::milliseconds kBriefWait{10};

// A verification hands the kept thread one small file after another, each done in tens
// of microseconds: about what it costs to put the window's thread to sleep and wake it
// again. So it first watches for the end a little while. The kept thread does not watch
// for work likewise: on two processors that starves an X server painting the window.
constexpr std::chrono::microseconds kWatch{500};

void WatchFor(const std::atomic<bool>& done, const std::atomic<bool>& callWaiting) {
  const auto end = std::chrono::steady_clock::now() + kWatch;
  for (int n = 0; !done && !callWaiting; ++n) {
    if ((n & 63) == 63 && std::chrono::steady_clock::now() >= end) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

// Waits in the event loop, leaving out user input, until done. Not a nested exec():
// once the program is told to quit (its window closed during a job) that would return
// at once, and the job must still run to its end.
void WaitWithEvents(const std::atomic<bool>& done) {
  while (!done) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  // Input that came meanwhile waits in the platform's queue, which the loop the handler
  // returns to looks at only once woken: a click on Close would wait for the next event.
  if (QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher()) dispatcher->wakeUp();
}

// Runs f (when given) and hands back what it raised, for the caller to raise once the
// other thread's call has ended.
std::exception_ptr FailureOf(const std::function<void()>& f) {
  try {
    if (f) f();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// A thread of its own for a call made while the kept one is busy (a call nested in what
// the kept one reported back).
void RunOnNewThread(const std::function<void()>& work, const std::function<void()>& meanwhile) {
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    failure = FailureOf(work);
    done = true;
    WakeMainThread();
  });
  const std::exception_ptr meanwhileFailure = FailureOf(meanwhile);
  WaitWithEvents(done);
  worker.join();
  if (failure) std::rethrow_exception(failure);
  if (meanwhileFailure) std::rethrow_exception(meanwhileFailure);
}

}  // namespace

struct TQtAside::TWorker {
  std::mutex Mutex;
  std::condition_variable Wake;     // work, or the end
  std::condition_variable Settled;  // the work done, or a call back waiting for the window
  const std::function<void()>* Work = nullptr;
  std::exception_ptr Failure;
  std::atomic<bool> Done{false};
  std::atomic<bool> CallWaiting{false};
  bool Looping = false;  // the window's thread waits in its event loop
  bool Quit = false;
  bool Busy = false;     // the window's thread's own note: a call is with the kept thread
  std::thread Thread{[this] { Serve(); }};

  void Serve() {
    std::unique_lock lock(Mutex);
    for (;;) {
      Wake.wait(lock, [this] { return Work || Quit; });
      if (Quit) return;
      lock.unlock();
      const std::exception_ptr failure = FailureOf(*Work);
      lock.lock();
      Work = nullptr;
      Failure = failure;
      Done = true;
      Settled.notify_all();
      if (Looping) WakeMainThread();
    }
  }

  void Run(const std::function<void()>& work, const std::function<void()>& meanwhile) {
    std::unique_lock lock(Mutex);
    Work = &work;
    Done = false;
    CallWaiting = false;
    Looping = false;
    Wake.notify_all();
    lock.unlock();
    // The work is out of our hands now: whatever meanwhile raises waits for its end.
    const std::exception_ptr meanwhileFailure = FailureOf(meanwhile);
    // What is waiting already (a repaint, the window's activation) runs while the work does.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    WatchFor(Done, CallWaiting);
    lock.lock();
    if (!Settled.wait_for(lock, kBriefWait, [this] { return Done || CallWaiting; }) || !Done) {
      Looping = true;
      lock.unlock();
      WaitWithEvents(Done);
      lock.lock();
    }
    Looping = false;
    const std::exception_ptr failure = std::exchange(Failure, nullptr);
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
    if (meanwhileFailure) std::rethrow_exception(meanwhileFailure);
  }

  // From the kept thread: the window's thread leaves its brief wait for its event loop,
  // which runs the call.
  void CallComing() {
    const std::lock_guard lock(Mutex);
    CallWaiting = true;
    Settled.notify_all();
  }
};

TQtAside::TQtAside() = default;

TQtAside::~TQtAside() {
  if (!FWorker) return;
  {
    const std::lock_guard lock(FWorker->Mutex);
    FWorker->Quit = true;
    FWorker->Wake.notify_all();
  }
  FWorker->Thread.join();
}

void TQtAside::Run(const std::function<void()>& work) { Run(work, nullptr); }

void TQtAside::Run(const std::function<void()>& work, const std::function<void()>& meanwhile) {
  // From a thread already aside, or without an event loop to keep: in place.
  if (!OnMainThread()) {
    if (meanwhile) meanwhile();
    return work();
  }
  if (!FWorker) FWorker = std::make_unique<TWorker>();
  if (FWorker->Busy) return RunOnNewThread(work, meanwhile);
  FWorker->Busy = true;
  try {
    FWorker->Run(work, meanwhile);
  } catch (...) {
    FWorker->Busy = false;
    throw;
  }
  FWorker->Busy = false;
}

void TQtAside::Call(const std::function<void()>& f) {
  if (OnMainThread()) return f();
  if (FWorker && std::this_thread::get_id() == FWorker->Thread.get_id()) FWorker->CallComing();
  std::exception_ptr failure;
  // Waits until the window's thread has run it inside its loop.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        try {
          f();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}
