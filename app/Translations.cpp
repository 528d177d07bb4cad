#include "Translations.h"

#include <QCoreApplication>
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

    bool isEmpty() const override { return false; }
};

} // namespace

bool InstallJapaneseTranslations(QCoreApplication& application)
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    auto* translator = new QTranslator(&application);
    if (!translator->load(japanese, u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    QCoreApplication::installTranslator(new MissingTexts(&application));
    return true;
}
