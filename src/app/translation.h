#pragma once
// The window in the desktop's language: which language that is, where its translations
// are, and the texts the window shows that other layers make in English (the jobs' phases
// and results, the capacity line, what a medium holds, the failures the user meets most).
// pellwyn-cli shares those layers and loads none of this: its output stays English.
#include <QString>
#include <QStringList>
#include <string>

// The languages the desktop asks for, best first, as gettext reads them: every entry of
// LANGUAGE (a colon list) when it is set, else the first of LC_ALL, LC_MESSAGES and LANG
// that is set. Each as "pt_BR", then "pt"; "C" and "POSIX" as "en".
QStringList DesktopLanguages();

// The first of languages that Pellwyn ships ("de", "fr", "es", "it", "pt_BR") or English
// ("en", the source texts, which are always there); "en" when none is.
QString TranslationLanguage(const QStringList& languages);

// Where the translations are looked for: translations/ beside the program (the build
// tree), the installed data folder seen from the program (bin/../share/pellwyn), then the
// data folder of the prefix the program was built for.
QStringList TranslationFolders(const QString& programDir);

// Installs the window's translations and Qt's own (the buttons of message boxes) for the
// desktop's language, in place of any installed before; answers the language ("en" when
// the window stays English).
QString LoadTranslations(const QStringList& folders);

// A text another layer made in English, as the window shows it in the loaded language:
// fixed texts and the composed ones the window knows the form of (their parts are
// translated in turn); any other text as it is. Without a translation, the text itself.
QString WindowText(const std::string& english);
