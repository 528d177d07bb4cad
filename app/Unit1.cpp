#include "Unit1.h"

#include "OutputView.h"
#include "PreviewPane.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(Dialogs& dialogs, QStringList arguments, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), arguments_(std::move(arguments))
{
    InitResources();
    setObjectName(u"Form1"_s);
    BuildCommands();
    BuildToolBar();
    BuildLayout();
    BuildStatusBar();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();
    network_ = new QNetworkAccessManager(this);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(100);
    connect(progressTimer_, &QTimer::timeout, this, &TForm1::ShowProgress);
    OpenDialog1.Filter = u"xmlファイル(*.xml)"_s;
    OpenDialog1.DefaultSuffix = u"xml"_s;
    SaveDialog1.Filter = u"UTF8テキストファイル(*.txt)"_s;
    SaveDialog1.DefaultSuffix = u"txt"_s;
    SaveDialog1.ConfirmOverwrite = true;
    FormCreate();
}

TForm1::~TForm1()
{
    closing_ = true;
    delete std::exchange(retriever_, nullptr); // before the network manager its downloads belong to
    if (run_)
        run_->Cancelled = true;
    WaitForWork();
    if (WebBrowser1)
        WebBrowser1->ShowBlank();
    disposal_.waitForFinished();
}

void TForm1::FormCreate()
{
    setWindowTitle(ProgramTitle);
    setAcceptDrops(true);
    PlaceWindow();
    // Settings, picture options and taskbar progress are read and set up here as they arrive.
    SavePicture1Click();
    Memo2->Clear();
    WebBrowser1->ShowBlank();
    SetCommandState(CommandState::NoDocument);
    Timer1Timer();
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (manager.allowsInteraction() && !FormCloseQuery())
            manager.cancel();
    });
    HandleCommandLine();
}

void TForm1::PlaceWindow()
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    resize(available.width() / 2, available.height() * 2 / 3);
    move(available.center() - rect().center());
}

void TForm1::SetStatus(const QString& text)
{
    MessagePanel->setText(text);
    StatusBar1->repaint();
}

void TForm1::SetCommandState(CommandState state)
{
    state_ = state;
    const CommandGroups groups = GroupsFor(state);
    Open1->setEnabled(groups.Open);
    Button1->setEnabled(groups.Convert);
    Convert1->setEnabled(groups.Convert);
    SaveAs1->setEnabled(groups.Save);
}

void TForm1::Timer1Timer()
{
    ClockPanel->setText(QDateTime::currentDateTime().toString(u"yyyy/MM/dd  HH:mm:ss"_s));
}

void TForm1::Exit1Click()
{
    close();
}

// Asks whether the program may end when the user wants to be asked; true when it may.
bool TForm1::FormCloseQuery()
{
    if (CloseQuery1->isChecked() && !dialogs_.AskYesNo(u"終了してもよいですか？"_s))
        return false;
    // The settings are written here once the settings file arrives.
    return true;
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (closing_ || !FormCloseQuery()) {
        event->setAccepted(closing_);
        return;
    }
    closing_ = true;
    if (run_)
        run_->Cancelled = true;
    if (retriever_)
        retriever_->Cancel();
    WaitForWork();
    event->accept();
}

bool TForm1::IsWorking() const
{
    return loadWatcher_ || runWatcher_ || saveWatcher_ || (retriever_ && retriever_->IsRunning());
}

void TForm1::WaitForWork()
{
    for (QFutureWatcherBase* watcher :
         std::initializer_list<QFutureWatcherBase*>{loadWatcher_, runWatcher_, saveWatcher_}) {
        if (watcher)
            watcher->waitForFinished();
    }
}

// Commands that arrive with later parts of the program; until then they do nothing.
void TForm1::DeskTop1Click() {}
void TForm1::StartUp1Click() {}
void TForm1::StartMenu1Click() {}
void TForm1::Help2Click() {}
void TForm1::About1Click() {}
void TForm1::Site1Click() {}
