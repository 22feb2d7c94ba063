#include "app/aside.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <exception>
#include <thread>

namespace {

bool OnMainThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

void TQtAside::Run(const std::function<void()>& work) {
  // From a thread already aside, or without an event loop to keep: in place.
  if (!OnMainThread()) return work();
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);  // wakes the wait
  });
  // Not a nested exec(): once the program is told to quit (its window closed during a
  // job) that would return at once, and the job must still run to its end.
  while (!done) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
  worker.join();
  // Input that came meanwhile waits in the platform's queue, which the loop the handler
  // returns to looks at only once woken: a click on Close would wait for the next event.
  if (QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher()) dispatcher->wakeUp();
  if (failure) std::rethrow_exception(failure);
}

void TQtAside::Call(const std::function<void()>& f) {
  if (OnMainThread()) return f();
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
