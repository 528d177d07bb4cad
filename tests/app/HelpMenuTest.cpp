// The help menu: the help page, the About box and the home site.
#include "AboutBox.h"
#include "HelpPage.h"
#include "QtDialogs.h"
#include "RecordingOpener.h"
#include "WindowTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <deque>

using namespace Qt::Literals::StringLiterals;

namespace {

// Spelled out here instead of taken from the program, so a change to the maker's lines shows up.
// It opens with two line breaks because it is appended directly to the program path, which leaves
// one blank line between them.
const QString ExpectedAboutEnd =
    u"\n\nCopyright (C) 2026 ペルノア工房\nperunoa@example.jp\nhttps://perunoa.example.jp/"_s;

// The content does not matter, as the tests look at where the page is and not at what it says.
// QVERIFY returns from this helper alone: a failure is recorded, but the calling test goes on. The
// file is closed, and so written out, when the function ends.
void WritePage(const QString& folder)
{
    QVERIFY(QDir().mkpath(folder));
    QFile page(QDir(folder).filePath(u"perunoa.html"_s));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html></html>\n");
}

// Colours handed out in turn to the About box's paints.
std::function<quint32()> ColourSequence(std::vector<quint32> colours)
{
    // Copies of a std::function copy the lambda too, so the queue is shared to keep a single
    // position among them. Each colour taken goes to the back: {green, blue} gives green, blue,
    // green and so on. The list must not be empty, since front() needs an element.
    auto queue = std::make_shared<std::deque<quint32>>(colours.begin(), colours.end());
    return [queue] {
        const quint32 next = queue->front();
        queue->pop_front();
        queue->push_back(next);
        return next;
    };
}

// Red sits in the lowest byte and blue in the third: 0xFF0001 becomes red 1, green 0, blue 255.
QColor ColourOf(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// The samples are taken one pixel inside the edge, where the gradient has already moved a little
// from its end colour. On a box 100 pixels high one pixel shifts a channel by up to about 2.6,
// well within the 12 allowed.
bool Near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

} // namespace

// Qt Test calls init and cleanup around each test function and each data row, so every test gets a
// fresh window. Addresses the window would open go to opener_, which records them, and dialogs are
// answered from the script in ui_->Dialogs. Some tests leave the menu aside and work on AboutBox,
// AboutGradient, the help page search or the manual's text directly.
class HelpMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aboutText_isTheVersionPathAndMaker();
    void aboutBox_hasItsCaptionButtonsAndNoCloseBox();
    void aboutBox_answersItsButtons_data();
    void aboutBox_answersItsButtons();
    void aboutBox_isCentredOverTheWindowAndKeptOnScreen();
    void aboutGradient_runsDownForEvenAndAcrossForOdd_data();
    void aboutGradient_runsDownForEvenAndAcrossForOdd();
    void aboutBox_keepsItsGradientUntilShownAgain();
    void about1_showsTheTextAndOpensTheSiteOnlyForHomeSite_data();
    void about1_showsTheTextAndOpensTheSiteOnlyForHomeSite();
    void site1_opensTheHomeSite();
    void help2_opensThePageBesideTheProgram();
    void help2_withoutPageShowsNothing();
    void help2_withoutBrowserSaysWhereThePageIs();
    void findHelpPage_takesTheFirstFolderHoldingIt();
    void helpFolders_includeTheInstalledDataFolder();
    void manual_saysWhatTheWindowDoes_data();
    void manual_saysWhatTheWindowDoes();

private:
    std::unique_ptr<WindowUnderTest> ui_;
    // The window reports to this very object, so it has to be gone first; cleanup sees to that by
    // resetting ui_.
    RecordingOpener opener_;
};

// opener_ lives through all the tests, so the previous record and a refusal set by
// help2_withoutBrowserSaysWhereThePageIs must be undone here.
void HelpMenuTest::init()
{
    opener_.Opened.clear();
    opener_.Accepts = true;
    ui_ = std::make_unique<WindowUnderTest>();
    ui_->Open().SetUrlOpener(opener_);
}

void HelpMenuTest::cleanup()
{
    // Must come before the reset, which destroys the dialogs being checked.
    VerifyDialogs(ui_->Dialogs);
    ui_.reset();
}

void HelpMenuTest::aboutText_isTheVersionPathAndMaker()
{
    QCOMPARE(AboutText(u"ペルノア"_s, u"V2.0"_s, u"/usr/bin/perunoa"_s),
             u"ペルノア V2.0\n/usr/bin/perunoa"_s + ExpectedAboutEnd);
}

void HelpMenuTest::aboutBox_hasItsCaptionButtonsAndNoCloseBox()
{
    AboutBox box(u"text\nof two lines"_s, QIcon(u":/icons/perunoa.svg"_s), ui_->Window.get());
    QCOMPARE(box.windowTitle(), u"バージョン情報"_s);
    QVERIFY(!box.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!box.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    // This flag makes Qt take the title bar hints as given instead of adding the defaults, which
    // is what lets the missing close button count.
    QVERIFY(box.windowFlags().testFlag(Qt::CustomizeWindowHint));
    auto* message = box.findChild<QLabel*>(u"Message"_s);
    QVERIFY(message);
    QCOMPARE(message->text(), u"text\nof two lines"_s);
    // A label that filled its own background would cover the gradient painted behind the text.
    QVERIFY(!message->autoFillBackground());
    auto* image = box.findChild<QLabel*>(u"Image"_s);
    QVERIFY(image);
    QVERIFY(!image->pixmap().isNull());
    auto* ok = box.findChild<QPushButton*>(u"OK"_s);
    auto* homeSite = box.findChild<QPushButton*>(u"HomeSite"_s);
    QVERIFY(ok && homeSite);
    QCOMPARE(ok->text(), u"&OK"_s);
    QCOMPARE(homeSite->text(), u"&HomeSite"_s);
    // The default button is the one Enter presses, so Enter closes the box without opening the
    // site.
    QVERIFY(ok->isDefault());
    QVERIFY(!homeSite->isDefault());
    QCOMPARE(ok->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(homeSite->cursor().shape(), Qt::PointingHandCursor);
}

void HelpMenuTest::aboutBox_answersItsButtons_data()
{
    // For the two buttons the action is also the button's object name, which the test uses to find
    // it; Escape and Enter are sent as keys.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("homeSite");
    QTest::newRow("OK button") << u"OK"_s << false;
    QTest::newRow("HomeSite button") << u"HomeSite"_s << true;
    QTest::newRow("Escape") << u"Escape"_s << false;
    QTest::newRow("Enter takes the default") << u"Enter"_s << false;
}

void HelpMenuTest::aboutBox_answersItsButtons()
{
    QFETCH(QString, action);
    QFETCH(bool, homeSite);
    // The real dialogs are used here, not the scripted ones of ui_, so that a true modal box has
    // to be answered.
    QtDialogs dialogs(ui_->Window.get());
    bool acted = false;
    // The real dialog runs modally; the answer comes once it is up.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
        // Without a box there is nothing to press; acted then stays false and the check after
        // ShowAbout reports it.
        if (!box)
            return;
        acted = true;
        if (action == u"Escape"_s)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == u"Enter"_s)
            QTest::keyClick(box, Qt::Key_Return);
        else
            QTest::mouseClick(box->findChild<QPushButton*>(action), Qt::LeftButton);
        if (box->isVisible())
            box->done(-1); // never hang on a key that did nothing
    });
    const bool result = dialogs.ShowAbout(u"about"_s);
    QVERIFY(acted);
    QCOMPARE(result, homeSite);
}

void HelpMenuTest::aboutBox_isCentredOverTheWindowAndKeptOnScreen()
{
    TForm1& window = *ui_->Window;
    const QRect desktop = window.screen()->availableGeometry();
    // Well inside the desktop, so that centring is not yet disturbed by the screen edges.
    window.setGeometry(desktop.left() + 200, desktop.top() + 150, 600, 500);
    AboutBox box(u"about"_s, QIcon(), &window);
    box.CentreOver(window);
    // Half of an odd size cannot be split evenly between whole pixels, hence the tolerance of one.
    QVERIFY(std::abs(box.geometry().center().x() - window.frameGeometry().center().x()) <= 1);
    QVERIFY(std::abs(box.geometry().center().y() - window.frameGeometry().center().y()) <= 1);

    // With a size of 600 by 500 this leaves about ten pixels of the window on the desktop in each
    // direction. Its centre lies near left - 290, top - 240, so a box centred there would start
    // off the screen and must be pushed back to the top left corner.
    window.move(desktop.left() - 590, desktop.top() - 490);
    box.CentreOver(window);
    QCOMPARE(box.pos(), desktop.topLeft());
}

void HelpMenuTest::aboutGradient_runsDownForEvenAndAcrossForOdd_data()
{
    QTest::addColumn<quint32>("colour");
    QTest::addColumn<QPointF>("finalStop");
    QTest::addColumn<QColor>("endColour");
    // The lowest bit picks the direction and the bytes are read from blue down to red. 0x3080F0 is
    // even, so the line ends at the bottom, (0, 99), in red F0, green 80, blue 30. One more,
    // 0x3080F1, is odd and ends at the right edge, (199, 0).
    QTest::newRow("even: down") << quint32(0x3080F0) << QPointF(0, 99) << QColor(0xF0, 0x80, 0x30);
    QTest::newRow("odd: across") << quint32(0x3080F1) << QPointF(199, 0) << QColor(0xF1, 0x80, 0x30);
    QTest::newRow("black is even") << quint32(0) << QPointF(0, 99) << QColor(0, 0, 0);
    QTest::newRow("largest drawn colour") << quint32(0xFFFFFE) << QPointF(0, 99) << QColor(0xFE, 0xFF, 0xFF);
}

void HelpMenuTest::aboutGradient_runsDownForEvenAndAcrossForOdd()
{
    QFETCH(quint32, colour);
    QFETCH(QPointF, finalStop);
    QFETCH(QColor, endColour);
    const QLinearGradient gradient = AboutGradient(colour, QRectF(0, 0, 199, 99));
    QCOMPARE(gradient.start(), QPointF(0, 0));
    QCOMPARE(gradient.finalStop(), finalStop);
    QCOMPARE(gradient.stops(), (QGradientStops{{0.0, QColor(Qt::white)}, {1.0, endColour}}));
}

// Every paint drew a new colour, so a repaint of part of the box left a patch of another colour.
void HelpMenuTest::aboutBox_keepsItsGradientUntilShownAgain()
{
    const quint32 green = 0x00FF00; // even
    const quint32 blue = 0xFF0001;  // odd
    // One even and one odd colour, so the two showings differ in direction as well as in colour,
    // and a change cannot be missed.
    AboutBox box(u"about"_s, QIcon(), nullptr, ColourSequence({green, blue}));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // grab() makes the box paint itself once more, so this already covers a second paint within
    // one showing.
    const QImage first = box.grab().toImage();
    QCOMPARE(box.LastColour(), green);
    // repaint() paints immediately, and just the top left quarter, which is the partial case that
    // must not draw a new colour.
    box.repaint(QRect(0, 0, box.width() / 2, box.height() / 2));
    QCOMPARE(box.LastColour(), green);
    QCOMPARE(box.grab().toImage(), first);

    box.hide();
    // Being shown again is what takes the next colour from the sequence.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QImage second = box.grab().toImage();
    QCOMPARE(box.LastColour(), blue);
    // The last column is width - 1; this is one further in, matching the 1 used on the left and
    // top.
    const int right = first.width() - 2;
    const int bottom = first.height() - 2;
    // Down: the top row white, the bottom row the colour, left and right alike.
    QVERIFY(Near(first.pixelColor(1, 1), Qt::white));
    QVERIFY(Near(first.pixelColor(right, 1), Qt::white));
    QVERIFY(Near(first.pixelColor(1, bottom), ColourOf(green)));
    // Across: the left column white, the right column the colour, top and bottom alike.
    QVERIFY(Near(second.pixelColor(1, 1), Qt::white));
    QVERIFY(Near(second.pixelColor(1, bottom), Qt::white));
    QVERIFY(Near(second.pixelColor(right, 1), ColourOf(blue)));
}

void HelpMenuTest::about1_showsTheTextAndOpensTheSiteOnlyForHomeSite_data()
{
    QTest::addColumn<bool>("homeSite");
    QTest::newRow("OK") << false;
    QTest::newRow("HomeSite") << true;
}

void HelpMenuTest::about1_showsTheTextAndOpensTheSiteOnlyForHomeSite()
{
    QFETCH(bool, homeSite);
    // The window runs inside the test program, so the path shown is that of the test. The flag is
    // the scripted answer: true plays a press of HomeSite.
    ui_->Dialogs.ExpectAbout(u"ペルノア "_s + ProgramVersion + u"\n"_s + QCoreApplication::applicationFilePath() +
                                 ExpectedAboutEnd,
                             homeSite);
    Trigger(*ui_->Window, u"About1"_s);
    // Comparing the whole list also catches a site opened twice, or opened after OK.
    QCOMPARE(opener_.Opened, homeSite ? QList<QUrl>{QUrl(u"https://perunoa.example.jp/"_s)} : QList<QUrl>{});
}

void HelpMenuTest::site1_opensTheHomeSite()
{
    Trigger(*ui_->Window, u"Site1"_s);
    QCOMPARE(opener_.Opened, QList<QUrl>{QUrl(u"https://perunoa.example.jp/"_s)});
}

void HelpMenuTest::help2_opensThePageBesideTheProgram()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString page = QDir(folder).filePath(u"perunoa.html"_s);
    WritePage(folder);
    Trigger(*ui_->Window, u"Help2"_s);
    // Removed before the comparison, because a failing QCOMPARE returns at once and the page left
    // behind would spoil help2_withoutPageShowsNothing.
    QFile::remove(page);
    QCOMPARE(opener_.Opened, QList<QUrl>{QUrl::fromLocalFile(page)});
}

void HelpMenuTest::help2_withoutPageShowsNothing()
{
    // Searches the same folders as the command. A page found there would rightly be opened, so the
    // case cannot be tested on such a machine.
    if (!FindHelpPage(HelpFolders(QCoreApplication::applicationDirPath())).isEmpty())
        QSKIP("an installed help page is on this machine");
    Trigger(*ui_->Window, u"Help2"_s);
    QVERIFY(opener_.Opened.isEmpty());
    // F1 reaches the same command, and it shows nothing either.
    auto* help2 = ui_->Window->findChild<QAction*>(u"Help2"_s);
    QVERIFY(help2);
    // Shows that F1 really reached the action; without it, an empty record could simply mean that
    // the key was lost.
    QSignalSpy triggered(help2, &QAction::triggered);
    QVERIFY(QTest::qWaitForWindowActive(ui_->Window.get())); // shortcuts reach an active window only
    QTest::keyClick(ui_->Window.get(), Qt::Key_F1);
    QCOMPARE(triggered.count(), 1);
    QVERIFY(opener_.Opened.isEmpty());
}

void HelpMenuTest::help2_withoutBrowserSaysWhereThePageIs()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const QString page = QDir(folder).filePath(u"perunoa.html"_s);
    WritePage(folder);
    // Plays a desktop with no browser. The attempt is still recorded, so the last check can tell
    // that the right page was tried before the message appeared.
    opener_.Accepts = false;
    ui_->Dialogs.ExpectMessage(u"マニュアルを開くブラウザが見つかりません。\nマニュアルはここにあります:\n"_s + page);
    Trigger(*ui_->Window, u"Help2"_s);
    QFile::remove(page);
    QCOMPARE(opener_.Opened, QList<QUrl>{QUrl::fromLocalFile(page)});
}

void HelpMenuTest::findHelpPage_takesTheFirstFolderHoldingIt()
{
    QTemporaryDir dir;
    const QString beside = dir.path() + u"/bin"_s;
    const QString data = dir.path() + u"/share/perunoa"_s;
    QVERIFY(QDir().mkpath(beside));
    // One folder exists without a page and the other does not exist at all; both count as holding
    // none.
    QCOMPARE(FindHelpPage({beside, data}), QString());
    WritePage(data);
    QCOMPARE(FindHelpPage({beside, data}), data + u"/perunoa.html"_s);
    // Now both folders hold a page, and the order of the list decides, not the order in which the
    // pages were written.
    WritePage(beside);
    QCOMPARE(FindHelpPage({beside, data}), beside + u"/perunoa.html"_s);
    // A folder of the page's name is no page.
    QVERIFY(QDir().mkpath(dir.path() + u"/odd/perunoa.html"_s));
    QCOMPARE(FindHelpPage({dir.path() + u"/odd"_s}), QString());
}

void HelpMenuTest::helpFolders_includeTheInstalledDataFolder()
{
    // Beside the program first, then the data folder of the same installation, wherever it went.
    const QStringList folders = HelpFolders(u"/opt/perunoa/bin"_s);
    // Only the first place is fixed; the data folder may stand anywhere in the list. For
    // /opt/perunoa/bin it is reached by going up from bin and down into share.
    QCOMPARE(folders.value(0), u"/opt/perunoa/bin"_s);
    QVERIFY2(folders.contains(u"/opt/perunoa/share/perunoa"_s), qPrintable(folders.join(u", "_s)));
}

// The texts are searched for in the raw HTML, so tags and line breaks count: rewrapping a
// paragraph of the manual across one of these phrases breaks its row. A row with no second text
// checks just that the first is there.
void HelpMenuTest::manual_saysWhatTheWindowDoes_data()
{
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("notSaid");
    // The manual promised a save the window does not offer, and a speed-up the option no longer gives.
    QTest::newRow("a stopped run cannot be saved")
        << u"それまでの記事は下の欄に残りますが、\n途中までのファイルを取り込むと記事が欠けてしまうため、保存はできません。"_s
        << u"保存もできます"_s;
    QTest::newRow("経過表示しない holds the records until the end")
        << u"このチェックを付けると、変換が終わるまで表示せず、終わってから一度に表示します。"_s
        << u"このチェックを付けても表示や速さは変わりません。"_s;
    QTest::newRow("the load tells the part read") << u"「○○を読込んでいます（42%）。」"_s << QString();
    QTest::newRow("copies have LF") << u"コピーした文字の改行は、保存したファイルと同じ LF です。"_s << QString();
    QTest::newRow("keys") << u"<kbd>Ctrl</kbd>+<kbd>O</kbd>"_s << QString();
    QTest::newRow("save key") << u"<kbd>Ctrl</kbd>+<kbd>S</kbd>"_s << QString();
    QTest::newRow("menu key") << u"<kbd>Shift</kbd>+<kbd>F10</kbd>"_s << QString();
    QTest::newRow("stop key") << u"「ファイル」→「中止」(<kbd>Esc</kbd>)"_s << QString();
    QTest::newRow("saving while pictures arrive")
        << u"画像をダウンロードしている間も「名前を付けて保存」で変換したテキストを保存できます。"_s << QString();
    QTest::newRow("publishing command") << u"「ファイル」→「WordPressに投稿」を選び"_s << QString();
    QTest::newRow("making an application password")
        << u"「ユーザー」→「プロフィール」を開いて、\nいちばん下の「アプリケーションパスワード」"_s << QString();
    QTest::newRow("password never in the settings")
        << u"パスワードが設定ファイルに書かれることはありません"_s << QString();
    QTest::newRow("publishing picture") << u"<img src=\"images/publish.png\""_s << QString();
}

void HelpMenuTest::manual_saysWhatTheWindowDoes()
{
    QFETCH(QString, said);
    QFETCH(QString, notSaid);
    // The sample's path is fixed when the test is built, and the manual is found relative to its
    // folder, so the one in the source tree is read and not an installed copy.
    QFile manual(QFileInfo(QStringLiteral(PERUNOA_SAMPLE)).dir().filePath(u"../resources/help/perunoa.html"_s));
    QVERIFY(manual.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(manual.readAll());
    QVERIFY2(text.contains(said), qPrintable(said));
    // Qt finds an empty string in any text, so rows without a forbidden phrase would always fail
    // if this were not skipped.
    if (!notSaid.isEmpty())
        QVERIFY2(!text.contains(notSaid), qPrintable(notSaid));
}

QTEST_MAIN(HelpMenuTest)
#include "HelpMenuTest.moc"
