#pragma once

class QCoreApplication;
class QString;

// Makes Qt's own texts (the buttons of message boxes, the file and folder dialogs with their
// overwrite question, the context menus of text fields) Japanese, as the rest of the interface is,
// whatever language the system runs in: loads Qt's Japanese translations and makes Japanese the
// default locale. Returns false, leaving Qt's English texts, when the translation files are missing.
bool InstallJapaneseTranslations(QCoreApplication& application);

// Puts a Japanese font first in the program's font, when one is installed, so that Latin letters and
// digits next to Japanese text are drawn in the same font (otherwise "7,232 バイト" mixes two).
// Returns the family chosen, or an empty string when no Japanese font is installed.
QString PreferJapaneseFont();
