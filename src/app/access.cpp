#include "app/access.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <vector>

namespace {

const char* const kPhaseProperty = "pellwynPhaseLabel";

// A progress bar whose name is the text of the label beside it that says what the bar
// measures; its value as Qt's own bar interface gives it.
class TPhaseBarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  TPhaseBarAccessible(QProgressBar* bar, QLabel* phase) : QAccessibleWidget(bar, QAccessible::ProgressBar), FPhase(phase) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return FPhase ? FPhase->text() : QString();
    if (t == QAccessible::Value) return Bar()->text();
    return QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QVariant currentValue() const override { return Bar()->value(); }
  void setCurrentValue(const QVariant&) override {}  // the job sets it, not the user
  QVariant maximumValue() const override { return std::max(Bar()->minimum(), Bar()->maximum()); }
  QVariant minimumValue() const override { return Bar()->minimum(); }
  QVariant minimumStepSize() const override { return 0; }

 private:
  QProgressBar* Bar() const { return static_cast<QProgressBar*>(widget()); }
  QPointer<QLabel> FPhase;
};

QAccessibleInterface* WindowInterfaces(const QString& key, QObject* object) {
  // Qt makes a plain widget a client area (a "filler" to a screen reader); ours is the
  // program's main window.
  if (key == QLatin1String("TFormBurn")) return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  if (key == QLatin1String("QProgressBar"))
    if (auto* phase = qobject_cast<QLabel*>(object->property(kPhaseProperty).value<QObject*>()))
      return new TPhaseBarAccessible(static_cast<QProgressBar*>(object), phase);
  return nullptr;
}

// The live throttles, and the handler that was installed before the first of them.
std::vector<TAccessThrottle*>& Throttles() {
  static std::vector<TAccessThrottle*> throttles;
  return throttles;
}
QAccessible::UpdateHandler gPassOn = nullptr;

void Throttled(QAccessibleEvent* event);

// An event on its way as it would go without a throttle.
void PassOn(QAccessibleEvent* event) {
  const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(gPassOn);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(self);
}

void Throttled(QAccessibleEvent* event) {
  for (TAccessThrottle* throttle : Throttles())
    if (throttle->Take(event)) return;
  PassOn(event);
}

}  // namespace

void InstallWindowAccessibility() { QAccessible::installFactory(WindowInterfaces); }

void NameBarByPhase(QProgressBar* bar, QLabel* phase) {
  bar->setProperty(kPhaseProperty, QVariant::fromValue(static_cast<QObject*>(phase)));
}

TAccessThrottle::TAccessThrottle(QObject* parent) : QObject(parent) {
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
  if (Throttles().empty()) gPassOn = QAccessible::installUpdateHandler(Throttled);
  Throttles().push_back(this);
}

TAccessThrottle::~TAccessThrottle() {
  auto& throttles = Throttles();
  throttles.erase(std::remove(throttles.begin(), throttles.end(), this), throttles.end());
  if (!throttles.empty()) return;
  // A handler installed after ours stays.
  const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(gPassOn);
  if (current != Throttled) QAccessible::installUpdateHandler(current);
  gPassOn = nullptr;
}

void TAccessThrottle::Watch(QObject* object) {
  FWatched.insert(object);
  connect(object, &QObject::destroyed, this, [this, object] { Forget(object); });
}

void TAccessThrottle::NameFollows(QObject* follower, QObject* leader) {
  FFollowers[leader] = follower;
  Watch(follower);
}

void TAccessThrottle::Forget(QObject* object) {
  FWatched.erase(object);
  FFollowers.erase(object);
  for (auto it = FFollowers.begin(); it != FFollowers.end();)
    it = it->second == object ? FFollowers.erase(it) : std::next(it);
  for (auto it = FDue.begin(); it != FDue.end();) it = it->first == object ? FDue.erase(it) : std::next(it);
}

bool TAccessThrottle::Take(QAccessibleEvent* event) {
  const QAccessible::Event type = event->type();
  QObject* object = event->object();
  if ((type != QAccessible::NameChanged && type != QAccessible::ValueChanged) || !FWatched.count(object)) return false;
  Due(object, type);
  if (type == QAccessible::NameChanged)
    if (auto follower = FFollowers.find(object); follower != FFollowers.end()) Due(follower->second, type);
  if (!FTimer.isActive()) Tick();
  return true;
}

void TAccessThrottle::Due(QObject* object, QAccessible::Event type) { FDue.insert({object, type}); }

void TAccessThrottle::Tick() {
  // An interval with changes opens the next; one without closes, and the next change
  // goes out at once.
  if (FDue.empty()) return;
  SendDue();
  FTimer.start(IntervalMs);
}

void TAccessThrottle::SendDue() {
  const std::set<TKey> due = std::move(FDue);
  FDue.clear();
  for (const auto& [object, type] : due) {
    if (type == QAccessible::ValueChanged) {
      // The value now, not the one of the change that made it due.
      QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
      QAccessibleValueInterface* value = iface ? iface->valueInterface() : nullptr;
      QAccessibleValueChangeEvent change(object, value ? value->currentValue() : QVariant());
      PassOn(&change);
    } else {
      QAccessibleEvent change(object, type);
      PassOn(&change);
    }
  }
}

void TAccessThrottle::Alert(QObject* object) {
  SendDue();
  QAccessibleEvent alert(object, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}
