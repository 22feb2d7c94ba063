#include "app/changed_text.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {

// Glyphs may reach a little past their advance, and positions are rounded when drawn.
constexpr int kSlack = 2;

// Text whose characters are not drawn in their order: its prefix says nothing of where
// its glyphs lie.
bool Reorders(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      c = QChar::surrogateToUcs4(text[i].unicode(), text[++i].unicode());
    switch (QChar::direction(c)) {
      case QChar::DirR: case QChar::DirAL: case QChar::DirAN: case QChar::DirRLE: case QChar::DirRLO:
      case QChar::DirLRE: case QChar::DirLRO: case QChar::DirPDF: case QChar::DirRLI: case QChar::DirLRI:
      case QChar::DirFSI: case QChar::DirPDI:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

QRect ChangedTextRect(const QFontMetricsF& metrics, const QRect& area, Qt::Alignment alignment,
                      const QString& before, const QString& after) {
  if (before == after) return {};
  const bool centred = alignment & Qt::AlignHCenter;
  if (Reorders(before) || Reorders(after) || !(centred || (alignment & Qt::AlignLeft))) return area;
  const qreal widthBefore = metrics.horizontalAdvance(before), widthAfter = metrics.horizontalAdvance(after);
  const auto start = [&](qreal width) { return centred ? area.left() + (area.width() - width) / 2 : qreal(area.left()); };
  const qreal startBefore = start(widthBefore), startAfter = start(widthAfter);
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype prefix = 0;
  while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) ++suffix;
  // One character more on each side: a mark that combines with the one before it, or a
  // character cut in two halves of a pair, changes how its neighbour is drawn.
  prefix = std::max<qsizetype>(0, prefix - 1);
  suffix = std::max<qsizetype>(0, suffix - 1);
  qreal left = 0, right = 0;
  if (std::abs(startBefore - startAfter) < 0.01) {
    left = startAfter + metrics.horizontalAdvance(after.left(prefix));
    right = startAfter + std::max(widthBefore, widthAfter);
    // The same width in the same place: the common end stays where it was.
    if (std::abs(widthBefore - widthAfter) < 0.01) right -= metrics.horizontalAdvance(after.right(suffix));
  } else {
    left = std::min(startBefore, startAfter);
    right = std::max(startBefore + widthBefore, startAfter + widthAfter);
  }
  const QRect changed(QPoint(int(std::floor(left)) - kSlack, area.top()),
                      QPoint(int(std::ceil(right)) + kSlack, area.bottom()));
  return changed.intersected(area);
}

void SetTextRepaintingChange(QWidget* widget, const QRect& area, Qt::Alignment alignment, const QString& before,
                             const QString& after, const std::function<void()>& set) {
  // A widget laid out right to left places its text otherwise.
  const QRect changed = widget->isRightToLeft()
                            ? (before == after ? QRect() : widget->rect())
                            : ChangedTextRect(QFontMetricsF(widget->font()), area, alignment, before, after);
  const bool held = widget->testAttribute(Qt::WA_UpdatesDisabled);
  widget->setAttribute(Qt::WA_UpdatesDisabled, true);
  set();
  widget->setAttribute(Qt::WA_UpdatesDisabled, held);
  if (!changed.isEmpty()) widget->update(changed);
}
