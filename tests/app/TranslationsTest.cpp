// Qt's own texts (buttons, file dialogs) in Japanese, as the rest of the window is.
#include "Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Checks that Qt's own texts come out in Japanese and that a Japanese font serves the whole
// application. initTestCase installs the translations once for the application, and the tests of
// buttons, dialogs and file kinds rely on that. Texts are compared word for word where one wording
// is expected, and elsewhere searched for leftover English.
class TranslationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBoxButtons_areJapanese_data();
    void messageBoxButtons_areJapanese();
    void fileDialog_isJapanese();
    void overwriteQuestion_isJapanese();
    void fileKinds_areJapanese();
    void japaneseFont_drawsLatinTextToo();
};

void TranslationsTest::initTestCase()
{
    // The interface is Japanese whatever language the system speaks.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Runs once before the other tests; if it fails, QTest does not run them, as their texts would
    // be missing.
    QVERIFY(InstallJapaneseTranslations(*QCoreApplication::instance()));
    // A QLocale made without arguments takes the default locale, which was set to English above,
    // so Japanese here shows that the install changed it.
    QCOMPARE(QLocale().language(), QLocale::Japanese);
}

// The buttons travel through the column as int and are cast back in the test. The & marks the
// access key, so it is part of the text compared.
void TranslationsTest::messageBoxButtons_areJapanese_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("text");
    QTest::newRow("yes") << int(QMessageBox::Yes) << u"はい(&Y)"_s;
    QTest::newRow("no") << int(QMessageBox::No) << u"いいえ(&N)"_s;
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << u"キャンセル"_s;
    QTest::newRow("ok") << int(QMessageBox::Ok) << u"OK"_s;
    QTest::newRow("save") << int(QMessageBox::Save) << u"保存"_s;
}

void TranslationsTest::messageBoxButtons_areJapanese()
{
    QFETCH(int, button);
    QFETCH(QString, text);
    // The box is not shown: its button gets its text when it is made, which is enough to read it.
    QMessageBox box(QMessageBox::Question, u"ペルノア"_s, u"終了してもよいですか？"_s,
                    QMessageBox::StandardButton(button));
    QVERIFY(box.button(QMessageBox::StandardButton(button)) != nullptr);
    QCOMPARE(box.button(QMessageBox::StandardButton(button))->text(), text);
}

void TranslationsTest::fileDialog_isJapanese()
{
    QFileDialog dialog(nullptr, u"ペルノア"_s);
    // The labels looked up below belong to Qt's own dialog; a native one would not offer them as
    // child widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const auto* lookIn = dialog.findChild<QLabel*>(u"lookInLabel"_s);
    const auto* fileName = dialog.findChild<QLabel*>(u"fileNameLabel"_s);
    const auto* fileType = dialog.findChild<QLabel*>(u"fileTypeLabel"_s);
    // The object names are internal to Qt's dialog, so a changed name fails here and does not
    // crash below.
    QVERIFY(lookIn != nullptr && fileName != nullptr && fileType != nullptr);
    for (const QLabel* label : {lookIn, fileName, fileType}) {
        QVERIFY2(!label->text().contains(u"Look in"_s) && !label->text().contains(u"File name"_s) &&
                     !label->text().contains(u"Files of type"_s),
                 qPrintable(label->text()));
    }
    QCOMPARE(fileName->text(), u"ファイル名(&N):"_s);
    const auto* buttons = dialog.findChild<QDialogButtonBox*>(u"buttonBox"_s);
    QVERIFY(buttons != nullptr);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), u"キャンセル"_s);
}

void TranslationsTest::overwriteQuestion_isJapanese()
{
    // Looked up by context and source text, which must match Qt's own exactly, line break
    // included. Without a translation the English source comes back, and the second check below
    // catches that.
    const QString question =
        QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
    // Qt puts the file's name in place of %1, so the translation has to keep it.
    QVERIFY(question.contains(u"%1"_s));
    QVERIFY2(!question.contains(u"already exists"_s), qPrintable(question));
}

void TranslationsTest::fileKinds_areJapanese()
{
    const QFileIconProvider icons;
    // The temporary folder serves as a folder that exists on any system.
    QCOMPARE(icons.type(QFileInfo(QDir::tempPath())), u"フォルダ"_s);
}

// Digits beside Japanese text were drawn in the Japanese font, the others in the Latin one: a report
// line such as "7,232 バイト" mixed two fonts of different sizes.
void TranslationsTest::japaneseFont_drawsLatinTextToo()
{
    // Gives the chosen family's name, or an empty string if no suitable font is installed.
    const QString chosen = PreferJapaneseFont();
    QVERIFY2(!chosen.isEmpty(), "no Japanese font installed (scripts/setup-deps installs fonts-noto-cjk)");
    // QFontInfo names the family actually used for drawing, not the one asked for, so a silent
    // fallback would be noticed.
    QCOMPARE(QFontInfo(QApplication::font()).family(), chosen);
    // The chosen family must stand in the list once, not be added beside an entry it already has.
    QCOMPARE(QApplication::font().families().count(chosen), 1);
}

QTEST_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
