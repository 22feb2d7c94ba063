#pragma once
// A one-line text that changes many times a second (the verification's file and count)
// repaints only where the new text differs from the old: a label and the status bar
// would otherwise repaint their whole width for it, and under X every repaint's pixels
// travel to the server.
#include <QFontMetricsF>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

// Where a one-line text drawn in area with alignment (left or centred) differs once
// before becomes after; the whole area where that cannot be told (text drawn out of its
// order, as right-to-left scripts are, and other alignments). Empty when nothing changes.
QRect ChangedTextRect(const QFontMetricsF& metrics, const QRect& area, Qt::Alignment alignment,
                      const QString& before, const QString& after);

// Runs set, which gives widget the text after in place of before (drawn in area with
// alignment, in the widget's font), with the widget's own repaint of its whole area
// held back, then repaints what changed alone.
void SetTextRepaintingChange(QWidget* widget, const QRect& area, Qt::Alignment alignment, const QString& before,
                             const QString& after, const std::function<void()>& set);
