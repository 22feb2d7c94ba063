#pragma once
// What the window's source files share: byte spellings of paths, the text of the failure
// being handled, and the return to the idle layout at a job's end.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <exception>
#include <string>

#include "app/formburn.h"
#include "app/translation.h"
#include "jobs/jobs.h"

namespace form {

inline QString FromBytes(const std::string& text) { return QFile::decodeName(QByteArray::fromStdString(text)); }
inline std::string ToBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

// The text the default handler is about to show for the exception being handled.
inline QString HandledExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return WindowText(ExceptionMessageText(error.what()));
  } catch (...) {
    return WindowText(ExceptionMessageText("Unknown error"));
  }
}

// "Compare: " and the path in the window's language; the path keeps its own bytes.
inline std::string CompareText(const std::string& path) {
  std::string text = ToBytes(TFormBurn::tr("Compare: %1"));
  const size_t place = text.find("%1");
  return place == std::string::npos ? text + path : text.replace(place, 2, path);
}

// Returns the window to the idle layout on every way out of a job, a failure included,
// once the job has let its recorder go: Burn or Erase activated before that (a click
// queued meanwhile, a screen reader's action) would find the recorder in use. A
// verification inside a burn leaves it to the burn, which holds the recorder throughout.
class TIdleOnExit {
 public:
  explicit TIdleOnExit(TFormBurn& form) : FForm(form) {}
  ~TIdleOnExit() {
    if (!FForm.DiscRecorder->Holding()) FForm.SetBusy(false, false);
  }
  TIdleOnExit(const TIdleOnExit&) = delete;
  TIdleOnExit& operator=(const TIdleOnExit&) = delete;

 private:
  TFormBurn& FForm;
};

}  // namespace form
