/*
 * Turns Qt's own texts Japanese and puts a Japanese font first in the application font. Two
 * translators work together: Qt's qtbase file, and a small built-in table for texts that file
 * leaves out. Both are children of the application, which deletes them.
 */
#include "Translations.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

namespace {

// The few texts of Qt's file dialogs that its Japanese translation leaves in English: the kinds
// of file in the "タイプ" column.
class MissingTexts : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        // A null string means "not translated here", so Qt goes on to the next translator.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 || sourceText == nullptr)
            return QString();
        static constexpr struct
        {
            const char* English;
            const char16_t* Japanese;
        } Texts[] = {
            {"Folder", u"フォルダ"},
            {"Drive", u"ドライブ"},
            {"File", u"ファイル"},
            {"%1 File", u"%1 ファイル"},
        };
        for (const auto& text : Texts) {
            if (qstrcmp(sourceText, text.English) == 0)
                return QString::fromUtf16(text.Japanese);
        }
        return QString();
    }

    // No file is loaded into this translator, so the base class would report it empty despite the
    // table above.
    bool isEmpty() const override { return false; }
};

} // namespace

bool InstallJapaneseTranslations(QCoreApplication& application)
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // Comes before the load, so the default locale stays Japanese even when this function returns
    // false.
    QLocale::setDefault(japanese);
    auto* translator = new QTranslator(&application);
    if (!translator->load(japanese, u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Qt asks the translator installed last first, so the table is consulted before qtbase.
    QCoreApplication::installTranslator(new MissingTexts(&application));
    return true;
}

QString PreferJapaneseFont()
{
    // Proportional families that draw Latin letters and digits as well as Japanese.
    static constexpr const char16_t* Preferred[] = {u"Noto Sans CJK JP", u"IPAexGothic",  u"IPAGothic",
                                                    u"VL PGothic",       u"TakaoPGothic", u"VL Gothic"};
    const QStringList installed = QFontDatabase::families(QFontDatabase::Japanese);
    QString chosen;
    // The order of the list decides: with IPAGothic and VL Gothic both installed, IPAGothic is
    // taken.
    for (const char16_t* family : Preferred) {
        if (installed.contains(QString::fromUtf16(family))) {
            chosen = QString::fromUtf16(family);
            break;
        }
    }
    if (chosen.isEmpty())
        return chosen;
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    if (families.isEmpty())
        families.append(font.family());
    // Removing it first avoids a duplicate; the other families stay behind as fallbacks, so "Sans"
    // becomes "IPAGothic", "Sans".
    families.removeAll(chosen);
    families.prepend(chosen);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
    return chosen;
}
