#pragma once

class QCoreApplication;

// Makes Qt's own texts (the buttons of message boxes, the file and folder dialogs with their
// overwrite question, the context menus of text fields) Japanese, as the rest of the interface is,
// whatever language the system runs in: loads Qt's Japanese translations and makes Japanese the
// default locale. Returns false, leaving Qt's English texts, when the translation files are missing.
bool InstallJapaneseTranslations(QCoreApplication& application);
