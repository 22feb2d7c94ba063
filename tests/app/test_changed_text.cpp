// The part of a one-line text's area that a new text changes: every pixel where the two
// texts are drawn differently lies inside it (drawn here into images and compared, as
// the label and the status bar draw them), and where a few characters change it stays
// narrow.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "app/changed_text.h"

namespace {

// The drawn area starts 16 pixels in, so the images are 401 by 13 and their columns are the area's
// own coordinates: a rect that strays left of 16 or right of 400 fails the containment checks.
const QRect kArea(16, 0, 385, 13);

// Draws text as the label and status bar do: one line, vertically centred, black on white.
QImage Drawn(const QFont& font, Qt::Alignment alignment, const QString& text) {
  QImage image(kArea.right() + 1, kArea.bottom() + 1, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(kArea, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), text);
  return image;
}

// The columns where the two drawings differ, as one span; empty when none do.
QRect DifferingColumns(const QImage& a, const QImage& b) {
  // Each column is scanned top to bottom only until one pixel differs, since one is enough to mark
  // it; columns 50 and 57 differing give a span of x 50, width 8.
  int first = -1, last = -1;
  for (int x = 0; x < a.width(); ++x)
    for (int y = 0; y < a.height(); ++y)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  // The span takes the area's full height, so the containment checks below come down to columns.
  return first < 0 ? QRect() : QRect(first, kArea.top(), last - first + 1, kArea.height());
}

}  // namespace

class TChangedTextTest : public QObject {
  Q_OBJECT

 private slots:
  void changedPixelsInside_data() {
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("narrowerThan");  // 0: no bound
    const int left = Qt::AlignLeft, centred = Qt::AlignHCenter;
    // Only one digit changes and the rest keeps its place, so the changed part must stay under 40
    // pixels.
    QTest::newRow("count, left") << left << "Verify file: 1234 from 20000" << "Verify file: 1235 from 20000" << 40;
    // The extra digit shifts everything after it, so no width bound is asked.
    QTest::newRow("count, one more digit") << left << "Verify file: 999 from 20000" << "Verify file: 1000 from 20000" << 0;
    QTest::newRow("path, centred, same width")
        << centred << "Compare: /home/ann/photos/2019/img_0041.jpg" << "Compare: /home/ann/photos/2019/img_0042.jpg" << 40;
    QTest::newRow("path, centred, other width")
        << centred << "Compare: /home/ann/a.txt" << "Compare: /home/ann/photos/wide name.txt" << 0;
    QTest::newRow("shorter, left") << left << "All files seems be ok, and more" << "All files" << 0;
    QTest::newRow("from nothing") << left << "" << "Verify file: 1 from 3" << 0;
    QTest::newRow("to nothing, centred") << centred << "Compare: /x/y" << "" << 0;
    QTest::newRow("accents") << centred << "Compare: /m/Café/e\u0301t\u00e9.txt" << "Compare: /m/Café/e\u0301t\u00e8.txt" << 0;
    QTest::newRow("right to left") << centred << "Compare: /m/\u05d0\u05d1.txt" << "Compare: /m/\u05d0\u05d2.txt" << 0;
    // Drawn from the right: the run's last character is its leftmost glyph.
    QTest::newRow("right to left, the run's end")
        << left << "Compare: /m/\u05d0\u05d1\u05d2\u05d3\u05d4\u05d5\u05d6.txt"
        << "Compare: /m/\u05d0\u05d1\u05d2\u05d3\u05d4\u05d5\u05d7.txt" << 0;
    QTest::newRow("right aligned") << int(Qt::AlignRight) << "abc 1" << "abc 2" << 0;
  }
  void changedPixelsInside() {
    QFETCH(int, alignment);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, narrowerThan);
    QFont font = QApplication::font();
    // The metrics given to ChangedTextRect and the drawing share this font, so the measured widths
    // match the pixels.
    font.setStyleStrategy(QFont::PreferNoShaping);
    const auto align = Qt::Alignment(alignment);
    const QRect changed = ChangedTextRect(QFontMetricsF(font), kArea, align, before, after);
    const QRect differing = DifferingColumns(Drawn(font, align, before), Drawn(font, align, after));
    // A row whose texts draw alike would test nothing, so it fails instead.
    QVERIFY2(!differing.isEmpty(), "the two texts look the same: no case");
    QVERIFY2(changed.contains(differing),
             qPrintable(QString("pixels change in columns %1 to %2, the rect holds %3 to %4")
                            .arg(differing.left()).arg(differing.right()).arg(changed.left()).arg(changed.right())));
    // Even when a text grows or shrinks, the changed rect never reaches outside the area.
    QVERIFY(kArea.contains(changed));
    if (narrowerThan) QVERIFY2(changed.width() < narrowerThan, qPrintable(QString::number(changed.width())));
  }

  // Identical texts must yield an empty rect, so nothing is repainted.
  void nothingChanges() {
    const QFontMetricsF metrics(QApplication::font());
    QVERIFY(ChangedTextRect(metrics, kArea, Qt::AlignLeft, "same", "same").isEmpty());
  }
};

int main(int argc, char** argv) {
  // The application must exist before its font is read or anything is painted.
  QApplication app(argc, argv);
  TChangedTextTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_changed_text.moc"
