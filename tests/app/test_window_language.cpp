// The window in the desktop's language: chosen from LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG as the program does at its start, read back through the accessibility tree (the
// names a screen reader speaks), the status bar, and the texts of a message box and of the
// erase's question (a real image recorder holding an xorriso session) through the
// recording shell. Every caption fits its control wherever the English one does, and the
// translated accelerators reach their controls.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <unistd.h>

#include "app/formburn.h"
#include "app/translation.h"
#include "app_test.h"
#include "entry.h"
#include "fixture.h"

namespace {

QTemporaryDir* gImages = nullptr;  // the image recorder's file
std::string Recorder() { return (gImages->path() + "/disc.iso").toStdString(); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

QString AccessibleName(QWidget* widget) {
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
  return face ? face->text(QAccessible::Name) : QString("(no accessible interface)");
}

// What the user reads on a control, without the accelerator's mark.
QString Shown(QWidget* control) {
  QString text;
  if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
  return text.remove('&');
}

// Whether a caption has room in its control: a label up to the control it names, a check
// box beside its indicator, a button inside its frame.
bool Fits(QWidget* control, QWidget* window) {
  const QFontMetrics metrics(control->font());
  const int text = metrics.horizontalAdvance(Shown(control));
  if (auto* label = qobject_cast<QLabel*>(control))
    return !label->buddy() || label->geometry().right() < label->buddy()->x();
  if (qobject_cast<QCheckBox*>(control)) {
    QStyle* style = control->style();
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, control) +
               style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, control) + text <=
           control->width();
  }
  Q_UNUSED(window);
  return text + 6 <= control->width();
}

struct TEnvironment {
  const char* Name;
  const char* Value;  // nullptr: unset
};

void SetEnvironment(const std::vector<TEnvironment>& entries) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) qunsetenv(name);
  for (const TEnvironment& entry : entries)
    if (entry.Value) qputenv(entry.Name, entry.Value);
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<TEnvironment>)

class TWindowLanguageTest : public QObject {
  Q_OBJECT

  // The window's captioned controls, each with its English caption.
  static std::vector<std::pair<QWidget*, QString>> Captioned(TFormBurn& form) {
    return {{form.Label1, "Recorder:"},
            {form.Label2, "Folder to burn:"},
            {form.Label3, "Volume name:"},
            {form.ButtonErase, "Erase"},
            {form.ButtonBurn, "Burn"},
            {form.CheckBoxFinalize, "Finalize"},
            {form.ButtonCancel, "Cancel"},
            {form.CheckBoxFullErase, "Full erase"},
            {form.CheckBox1, "Verify files after burn"},
            {form.CheckBox2, "Media Physically Blank"},
            {form.CheckBox3, "Media Heuristically Blank"},
            {form.Button1, "Close"},
            {form.Button2, "About"}};
  }

 private slots:
  void initTestCase() {
    if (QStandardPaths::findExecutable("xorriso").isEmpty()) return;
    // One session of xorriso's on the image recorder: the erase asks about it.
    TFixtureTree tree;
    tree.MakeSizedFile("one/a.bin", 300000, 1);
    const TToolResult made = RunTool(
        "xorriso", {"-outdev", Q(Recorder()), "-volid", "SPRACHE", "-map", Q(tree.Path("one")), "/one", "-commit"});
    QVERIFY2(made.ExitCode == 0, made.Err.constData());
  }

  void languages_data() {
    QTest::addColumn<std::vector<TEnvironment>>("environment");
    QTest::addColumn<QString>("language");
    // The start of the Burn button's name, the status bar's capacity line, the About box,
    // the erase's question and what the medium holds in it.
    QTest::addColumn<QStringList>("texts");
    const QStringList german{"Brennen", "Größe des Ordners: ", "Pellwyn CD/DVD Version 1.0 Beta 1\n\nBrennt einen",
                             "Das Löschen vernichtet alle diese Daten. Löschen?",
                             "Die Abbilddatei " + Q(Recorder()) + " enthält 1 Sitzung mit "};
    const QStringList french{"Graver", "Taille du dossier : ", "Pellwyn CD/DVD version 1.0 bêta 1\n\nGrave un",
                             "L'effacement détruit toutes ces données. Effacer ?",
                             "Le fichier image " + Q(Recorder()) + " contient 1 session de "};
    const QStringList brazilian{"Gravar", "Tamanho da pasta: ", "Pellwyn CD/DVD versão 1.0 beta 1\n\nGrava uma",
                                "Apagar destrói todo o conteúdo. Apagar?",
                                "O arquivo de imagem " + Q(Recorder()) + " contém 1 sessão de "};
    const QStringList spanish{"Grabar", "Tamaño de la carpeta: ", "Pellwyn CD/DVD versión 1.0 beta 1\n\nGraba una",
                              "Al borrarlo se destruye todo su contenido. ¿Borrarlo?",
                              "El archivo de imagen " + Q(Recorder()) + " contiene 1 sesión de "};
    const QStringList italian{"Scrivi", "Dimensione cartella: ", "Pellwyn CD/DVD versione 1.0 beta 1\n\nMasterizza",
                              "La cancellazione distrugge tutto il contenuto. Cancellare?",
                              "Il file immagine " + Q(Recorder()) + " contiene 1 sessione di "};
    const QStringList english{"Burn", "Size of folder to burn: ", "Pellwyn CD/DVD version 1.0 beta 1\n\nWrites a",
                              "Erasing it destroys all of it. Erase it?",
                              "The image file " + Q(Recorder()) + " holds 1 session of "};
    using E = std::vector<TEnvironment>;
    QTest::newRow("LANGUAGE=de") << E{{"LANGUAGE", "de"}} << "de" << german;
    QTest::newRow("LANG=fr_FR.UTF-8") << E{{"LANG", "fr_FR.UTF-8"}} << "fr" << french;
    QTest::newRow("LC_MESSAGES=pt_BR over LANG=de") << E{{"LC_MESSAGES", "pt_BR"}, {"LANG", "de_DE.UTF-8"}} << "pt_BR"
                                                    << brazilian;
    QTest::newRow("LC_ALL=it_IT.UTF-8 over LC_MESSAGES=fr") << E{{"LC_ALL", "it_IT.UTF-8"}, {"LC_MESSAGES", "fr_FR"}}
                                                            << "it" << italian;
    QTest::newRow("LANGUAGE=xx:es_ES over LANG=de") << E{{"LANGUAGE", "xx:es_ES"}, {"LANG", "de_DE.UTF-8"}} << "es"
                                                    << spanish;
    QTest::newRow("LANGUAGE=xx, LANG=de: English") << E{{"LANGUAGE", "xx"}, {"LANG", "de_DE.UTF-8"}} << "en"
                                                   << english;
    QTest::newRow("LANG=C") << E{{"LANG", "C.UTF-8"}} << "en" << english;
  }
  void languages() {
    QFETCH(std::vector<TEnvironment>, environment);
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    if (QStandardPaths::findExecutable("xorriso").isEmpty()) SKIP_WANTING("no xorriso");
    SetEnvironment(environment);
    QCOMPARE(LoadTranslations({PELLWYN_TRANSLATIONS_DIR}), language);
    TFixtureTree tree;
    tree.MakeFile("src/a.txt", "a");
    TRecordingShell shell;
    TFormBurn form({tree.Path("src")});
    form.show();
    QVERIFY(Activate(form));

    QVERIFY2(AccessibleName(form.ButtonBurn).startsWith(texts[0]), qPrintable(AccessibleName(form.ButtonBurn)));
    QVERIFY2(form.StatusText().startsWith(texts[1]), qPrintable(form.StatusText()));
    QStringList shortcuts;
    for (const auto& [control, english] : Captioned(form)) {
      const QString name = AccessibleName(control);
      QCOMPARE(name, Shown(control));
      // Translated where a translation is loaded, the English text otherwise.
      if (language == "en") QCOMPARE(name, english);
      if (language != "en" && english != "Close") QVERIFY2(name != english, qPrintable(english));
      form.ButtonCancel->setVisible(control == form.ButtonCancel);  // measured as shown
      if (Fits(control, &form) || language == "en") continue;
      QFAIL(qPrintable(QString("\"%1\" does not fit (%2 px)").arg(Shown(control)).arg(control->width())));
    }
    form.ButtonCancel->hide();

    // The translated accelerator of Erase asks about the medium, in the window's language.
    form.ComboBoxRecorder->setCurrentIndex(form.ComboBoxRecorder->findText(Q(Recorder()), Qt::MatchContains));
    const QString erase = form.ButtonErase->text();
    const int mark = erase.indexOf('&');
    QVERIFY(mark >= 0 && mark + 1 < erase.size());
    bool handled = false;
    connect(form.ButtonErase, &QPushButton::clicked, &form, [&] { handled = true; });
    QTest::keyClick(&form, erase[mark + 1].toLower().toLatin1(), Qt::AltModifier);
    QTRY_VERIFY(handled);
    QCOMPARE(shell.Questions.size(), size_t(1));
    QVERIFY2(shell.Questions[0].endsWith(texts[3]), qPrintable(shell.Questions[0]));
    QVERIFY2(shell.Questions[0].contains(texts[4]), qPrintable(shell.Questions[0]));

    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QCOMPARE(shell.Messages.size(), size_t(1));
    QVERIFY2(shell.Messages[0].Text.startsWith(texts[2]), qPrintable(shell.Messages[0].Text));
  }

  // The languages as the desktop's variables give them, best first.
  void desktopLanguages_data() {
    QTest::addColumn<std::vector<TEnvironment>>("environment");
    QTest::addColumn<QStringList>("languages");
    using E = std::vector<TEnvironment>;
    QTest::newRow("colon list") << E{{"LANGUAGE", "pt_BR:de"}, {"LANG", "fr_FR.UTF-8"}}
                                << QStringList{"pt_BR", "pt", "de"};
    QTest::newRow("modifier") << E{{"LC_MESSAGES", "de_AT.UTF-8@euro"}} << QStringList{"de_AT", "de"};
    QTest::newRow("empty LANGUAGE") << E{{"LANGUAGE", ""}, {"LANG", "it_IT"}} << QStringList{"it_IT", "it"};
    QTest::newRow("POSIX") << E{{"LC_ALL", "POSIX"}, {"LANG", "de_DE"}} << QStringList{"en"};
    QTest::newRow("nothing") << E{} << QStringList{};
  }
  void desktopLanguages() {
    QFETCH(std::vector<TEnvironment>, environment);
    QFETCH(QStringList, languages);
    SetEnvironment(environment);
    QCOMPARE(DesktopLanguages(), languages);
  }
};

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  TApplication app(argc, argv);
  QTemporaryDir images;
  gImages = &images;
  qputenv("PELLWYN_IMAGE_RECORDERS", QString("%1@dvd").arg(Q(Recorder())).toLocal8Bit());
  TWindowLanguageTest test;
  return SkippedOr(QTest::qExec(&test, argc, argv));
}
#include "test_window_language.moc"
