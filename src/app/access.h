#pragma once
// What assistive technology is told of the window beyond what Qt's widgets tell it: the
// window is a frame named by its caption, the progress bar is named by the job's phase,
// and the texts a job changes many times a second reach a screen reader a few times a
// second, each job's result once, as an alert.
#include <QAccessible>
#include <QObject>
#include <QTimer>
#include <map>
#include <set>
#include <utility>

class QLabel;
class QProgressBar;

// The accessible interfaces of the window (TFormBurn: a frame) and of a progress bar
// named by a phase label; installed once, before the window's controls are made.
void InstallWindowAccessibility();
// From now on bar's accessible name is phase's text, whatever it shows.
void NameBarByPhase(QProgressBar* bar, QLabel* phase);

// Name and value changes of the watched controls go out at most once per IntervalMs
// each: the first at once, later ones as one trailing update with the control's state
// at the interval's end. Every other event passes as it comes, to the update handler
// installed before the first throttle (the platform's bridge when there was none).
class TAccessThrottle : public QObject {
 public:
  explicit TAccessThrottle(QObject* parent = nullptr);
  ~TAccessThrottle() override;

  int IntervalMs = 250;
  void Watch(QObject* object);
  // A name change of leader is also one of follower (the bar named by its phase).
  void NameFollows(QObject* follower, QObject* leader);
  // What waits goes out now, then an alert on object: a job's result.
  void Alert(QObject* object);
  // Takes a name or value change of a watched control; false for any other event.
  bool Take(QAccessibleEvent* event);

 private:
  using TKey = std::pair<QObject*, QAccessible::Event>;
  void Due(QObject* object, QAccessible::Event type);
  void SendDue();
  void Tick();
  void Forget(QObject* object);

  QTimer FTimer;  // runs while an interval is open
  std::set<QObject*> FWatched;
  std::map<QObject*, QObject*> FFollowers;  // leader -> follower
  std::set<TKey> FDue;  // changes seen during the open interval
};
