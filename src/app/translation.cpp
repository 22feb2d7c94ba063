/*
 * Translates texts that other layers compose in English into the loaded language, and picks and
 * installs that language's translators. WindowText is the entry point: with a translation loaded,
 * Translated first looks the whole text up. It then tries each placeholder form of
 * kOtherLayersTexts as an anchored expression, translates the captured parts in turn and puts them
 * back into the translated form. LoadTranslations must run before the window builds its texts. It
 * reads the desktop's languages, installs the translators it finds into Installed() and sets
 * gTranslating, which WindowText reads.
 */
#include "app/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>
#include <memory>
#include <vector>

namespace {

// The texts of the jobs, the drive and the disc layer that the window shows, in English
// as those layers make them; "%1" stands for a part that varies (a path, a number, a
// text of this table). Specific forms come before the general ones they would also fit.
const char* const kContext = "WindowText";
// Forms() tries the forms in this order. With lazy captures, an anchored general form still fits a
// longer text that ends in other words: "%1 holds %2" placed before "%1 holds %2: an image needs
// ..." would take the whole tail as its %2. QT_TRANSLATE_NOOP only marks each text for extraction,
// and the table holds the English.
const char* const kOtherLayersTexts[] = {
    QT_TRANSLATE_NOOP("WindowText", "Preparing disc image"),
    QT_TRANSLATE_NOOP("WindowText", "Erasing media"),
    QT_TRANSLATE_NOOP("WindowText", "Burn complete"),
    QT_TRANSLATE_NOOP("WindowText", "SOURCE folder and target folder ERROR. Wrong file amount"),
    QT_TRANSLATE_NOOP("WindowText", "Validating media"),
    QT_TRANSLATE_NOOP("WindowText", "Formatting media"),
    QT_TRANSLATE_NOOP("WindowText", "Intializing hardware"),
    QT_TRANSLATE_NOOP("WindowText", "Calibrating power"),
    QT_TRANSLATE_NOOP("WindowText", "Writing data"),
    QT_TRANSLATE_NOOP("WindowText", "Finalization"),
    QT_TRANSLATE_NOOP("WindowText", "Completed"),
    QT_TRANSLATE_NOOP("WindowText", "All files seems be ok"),
    QT_TRANSLATE_NOOP("WindowText", "Verify ERROR"),
    QT_TRANSLATE_NOOP("WindowText", "Verify cancelled"),
    QT_TRANSLATE_NOOP("WindowText", "Erase the medium before burn."),
    QT_TRANSLATE_NOOP("WindowText", "Not enough free space on this medium"),
    QT_TRANSLATE_NOOP("WindowText", "Nothing was written."),
    QT_TRANSLATE_NOOP("WindowText", "Write cancelled"),
    QT_TRANSLATE_NOOP("WindowText", "Recorder not available"),
    QT_TRANSLATE_NOOP("WindowText", "Unknown error"),
    QT_TRANSLATE_NOOP("WindowText", "No folder of the user's own to write it in"),
    QT_TRANSLATE_NOOP("WindowText", "a UDF volume"),
    QT_TRANSLATE_NOOP("WindowText", "an ISO 9660 volume"),
    QT_TRANSLATE_NOOP("WindowText", "data that is no ISO 9660 image"),
    QT_TRANSLATE_NOOP("WindowText", "Size of folder to burn: %1 --> Free space on this medium: %2"),
    QT_TRANSLATE_NOOP("WindowText",
                      "Not enough free space on this medium: the image takes %1 blocks, the medium has %2 free"),
    QT_TRANSLATE_NOOP("WindowText", "The differing files are listed in %1\n%2"),
    QT_TRANSLATE_NOOP("WindowText", "No list of the differing files could be written:\n%1"),
    QT_TRANSLATE_NOOP("WindowText", "Non medium in drive: %1"),
    QT_TRANSLATE_NOOP("WindowText", "The tray of %1 is open: put the disc in and close it."),
    QT_TRANSLATE_NOOP("WindowText", "The medium in %1 is blank: there is nothing on it to read."),
    QT_TRANSLATE_NOOP("WindowText",
                      "The medium in %1 is closed: a write-once disc takes nothing more once it is closed."),
    QT_TRANSLATE_NOOP("WindowText", "The medium is closed: nothing can be added to it"),
    QT_TRANSLATE_NOOP("WindowText",
                      "The medium holds a bootable image (El Torito): a session added to it would leave it "
                      "unbootable. Nothing was written"),
    QT_TRANSLATE_NOOP("WindowText", "The medium in %1 cannot be erased: it is write-once"),
    QT_TRANSLATE_NOOP("WindowText", "No usable medium in %1"),
    QT_TRANSLATE_NOOP("WindowText", "The recorder %1 is in use by another program"),
    QT_TRANSLATE_NOOP("WindowText", "The recorder %1 is in use"),
    QT_TRANSLATE_NOOP("WindowText", "The image file %1 is in use by another program"),
    QT_TRANSLATE_NOOP("WindowText", "%1 holds %2. Burning the image overwrites all of it. Overwrite it?"),
    QT_TRANSLATE_NOOP("WindowText",
                      "%1 holds %2 and is closed: an image needs a blank medium or an overwriteable one; erase it "
                      "first"),
    QT_TRANSLATE_NOOP("WindowText", "%1 holds %2: an image needs a blank medium or an overwriteable one; erase it first"),
    QT_TRANSLATE_NOOP("WindowText", "%1 holds %2"),
    QT_TRANSLATE_NOOP("WindowText", "The medium in %1 (%2)"),
    QT_TRANSLATE_NOOP("WindowText", "The medium in %1"),
    QT_TRANSLATE_NOOP("WindowText", "The image file %1"),
    QT_TRANSLATE_NOOP("WindowText", "%1, volume \"%2\""),
    QT_TRANSLATE_NOOP("WindowText", "1 session of %1 blocks (%2 MB)"),
    QT_TRANSLATE_NOOP("WindowText", "%1 sessions of %2 blocks (%3 MB)"),
    QT_TRANSLATE_NOOP("WindowText", "a UDF volume \"%1\""),
    QT_TRANSLATE_NOOP("WindowText", "an ISO 9660 volume \"%1\""),
};

// The languages shipped besides English, the source texts.
const char* const kShipped[] = {"de", "fr", "es", "it", "pt_BR"};

// Parts nested deeper than this are shown as they are.
constexpr int kMaxDepth = 4;

struct TForm {
  const char* English;
  QRegularExpression Match;
};

// Each composed text of the table as an anchored expression, its parts captured in order.
const std::vector<TForm>& Forms() {
  static const std::vector<TForm> forms = [] {
    std::vector<TForm> result;
    // QRegularExpression::escape turns each "%" into "\%", so in the escaped text a placeholder
    // reads as a backslash, a percent sign and a digit, which is what this expression finds.
    static const QRegularExpression place(QStringLiteral("\\\\%[1-9]"));
    for (const char* english : kOtherLayersTexts) {
      const QString text = QString::fromUtf8(english);
      if (!text.contains(QRegularExpression(QStringLiteral("%[1-9]")))) continue;
      QString pattern = QRegularExpression::escape(text);
      // For example, "The recorder %1 is in use" becomes an expression with its literal parts
      // escaped and (.*?) in place of %1. Being lazy and anchored, each part ends at the first
      // place where the rest of the form still fits the whole text.
      pattern.replace(place, QStringLiteral("(.*?)"));
      // DotMatchesEverythingOption lets a part span line breaks, as the second line of a failure
      // captured as %2 of "The differing files are listed in %1\n%2".
      result.push_back({english, QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                                    QRegularExpression::DotMatchesEverythingOption)});
    }
    return result;
  }();
  return forms;
}

// form with each "%n" replaced by parts[n - 1] in one pass, so a part that itself holds
// "%2" (a path may) stays as it is.
QString Substituted(const QString& form, const QStringList& parts) {
  QString result;
  for (qsizetype i = 0; i < form.size(); ++i) {
    // n is the digit after the current character, or -1 at the end of the form. Only one digit is
    // read, so "%12" is %1 followed by "2".
    const int n = i + 1 < form.size() ? form[i + 1].digitValue() : -1;
    // A "%" with no digit, with "%0" or with a number beyond parts is copied as it stands. Parts
    // go straight into result and are never scanned, so form "%1, volume \"%2\"" with parts
    // "/x/%2.iso" and "DATA" gives "/x/%2.iso, volume "DATA"".
    if (form[i] == '%' && n >= 1 && n <= parts.size()) {
      result += parts[n - 1];
      ++i;
    } else {
      result += form[i];
    }
  }
  return result;
}

bool gTranslating = false;  // a translation of the window's texts is installed

QString Translated(const QString& text, int depth) {
  const QByteArray source = text.toUtf8();
  // QCoreApplication::translate answers its source text when no translator has an entry, so a
  // different answer means an exact translation exists.
  const QString exact = QCoreApplication::translate(kContext, source.constData());
  if (exact != text) return exact;
  if (depth >= kMaxDepth) return text;
  for (const TForm& form : Forms()) {
    const QRegularExpressionMatch match = form.Match.match(text);
    if (!match.hasMatch()) continue;
    QStringList parts;
    // Each captured part is translated one level deeper by the same rules. "%1 holds %2" with %2
    // "a UDF volume" gets both the form and the volume description in the loaded language.
    for (int i = 1; i <= match.lastCapturedIndex(); ++i) parts << Translated(match.captured(i), depth + 1);
    return Substituted(QCoreApplication::translate(kContext, form.English), parts);
  }
  // The full stop the default handler appends to a failure's text.
  if (text.endsWith('.') && !text.endsWith(QStringLiteral(".."))) {
    const QString bare = text.chopped(1);
    const QString translated = Translated(bare, depth + 1);
    if (translated != bare) return translated.endsWith('.') ? translated : translated + '.';
  }
  return text;
}

// The translators this program installed, kept until others take their place.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
  // Owning the translators keeps each one alive for as long as QCoreApplication points at it.
  static std::vector<std::unique_ptr<QTranslator>> translators;
  return translators;
}

// Tries the folders in their order and keeps the first translator that loads. A translator that
// fails to load is destroyed at the end of its iteration.
bool Install(const QString& name, const QStringList& folders) {
  for (const QString& folder : folders) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, folder)) continue;
    QCoreApplication::installTranslator(translator.get());
    Installed().push_back(std::move(translator));
    return true;
  }
  return false;
}

}  // namespace

// With LANGUAGE="pt_BR:fr" the answer is "pt_BR", "pt", "fr". With LANGUAGE unset and
// LANG="de_DE.UTF-8" it is "de_DE", "de". Only the first non-empty fallback variable is read.
QStringList DesktopLanguages() {
  QStringList entries = qEnvironmentVariable("LANGUAGE").split(':', Qt::SkipEmptyParts);
  if (entries.isEmpty())
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const QString value = qEnvironmentVariable(variable);
      if (value.isEmpty()) continue;
      entries << value;
      break;
    }
  QStringList languages;
  for (QString entry : entries) {
    // "de_DE.UTF-8@euro": the encoding and the modifier say nothing of the language.
    entry = entry.section('@', 0, 0).section('.', 0, 0);
    if (entry == QStringLiteral("C") || entry == QStringLiteral("POSIX")) entry = QStringLiteral("en");
    // An entry that was only an encoding or a modifier, such as ".UTF-8", is dropped.
    if (entry.isEmpty()) continue;
    languages << entry;
    if (entry.contains('_')) languages << entry.section('_', 0, 0);
  }
  return languages;
}

// For "en_US", "en", "de" the answer is "en", found at the second entry before "de" is reached;
// "en_US" itself matches neither check.
QString TranslationLanguage(const QStringList& languages) {
  for (const QString& language : languages) {
    if (language == QStringLiteral("en")) return language;
    for (const char* shipped : kShipped)
      if (language == QLatin1String(shipped)) return language;
  }
  return QStringLiteral("en");
}

// Each path is cleaned, and one already listed is skipped, so paths that resolve to the same
// folder are searched once. The two data paths are string literals joined with build-time macros.
QStringList TranslationFolders(const QString& programDir) {
  QStringList folders;
  for (const QString& folder :
       {programDir + QStringLiteral("/translations"),
        programDir + QStringLiteral("/" PELLWYN_DATADIR_FROM_BINDIR "/pellwyn/translations"),
        QStringLiteral(PELLWYN_INSTALL_DATADIR "/pellwyn/translations")})
    if (!folders.contains(QDir::cleanPath(folder))) folders << QDir::cleanPath(folder);
  return folders;
}

// Every earlier translator is removed and freed first, so a second call replaces languages rather
// than stacking them. When English is chosen or no window translation loads, nothing is installed
// and gTranslating stays false. Qt's own translations are tried only after the window's have
// loaded, and the language is answered whether or not they load.
QString LoadTranslations(const QStringList& folders) {
  for (const auto& translator : Installed()) QCoreApplication::removeTranslator(translator.get());
  Installed().clear();
  gTranslating = false;
  const QString language = TranslationLanguage(DesktopLanguages());
  if (language == QStringLiteral("en") || !Install(QStringLiteral("pellwyn_") + language, folders))
    return QStringLiteral("en");
  gTranslating = true;
  // The buttons of message boxes and the folder dialog, where Debian ships them.
  Install(QStringLiteral("qtbase_") + language, {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
  return language;
}

// QFile::decodeName reads the bytes in the local file-name encoding, since the texts may hold
// paths. Without a loaded translation, the decoded text is answered unchanged.
QString WindowText(const std::string& english) {
  const QString text = QFile::decodeName(QByteArray::fromStdString(english));
  return gTranslating ? Translated(text, 0) : text;
}
