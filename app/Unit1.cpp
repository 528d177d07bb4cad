#include "Unit1.h"

#include "OutputView.h"
#include "PreviewPane.h"
#include "Unit_Win7Taskbar.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSessionManager>
#include <QStatusBar>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(Dialogs& dialogs, QStringList arguments, QString settingsPath, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), work_(new WindowWork(this)), arguments_(std::move(arguments)),
      settingsPath_(std::move(settingsPath))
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
    ConnectWork();
    OpenDialog1.Filter = u"xmlファイル(*.xml)"_s;
    OpenDialog1.DefaultSuffix = u"xml"_s;
    SaveDialog1.Filter = u"UTF8テキストファイル(*.txt)"_s;
    SaveDialog1.DefaultSuffix = u"txt"_s;
    SaveDialog1.ConfirmOverwrite = true;
    FormCreate();
}

// Work still under way (only when the window is destroyed without being closed) is told to stop
// and ends on its own; nothing of it reaches the window any more.
TForm1::~TForm1()
{
    work_->disconnect(this);
    ReleaseDocument(); // the state lives in the work: let go of the document off this thread first
    delete std::exchange(work_, nullptr);
}

void TForm1::ConnectWork()
{
    connect(work_, &WindowWork::LoadStarted, this, &TForm1::StartLoad);
    connect(work_, &WindowWork::LoadProgress, this, &TForm1::ShowLoadProgress);
    connect(work_, &WindowWork::FirstLook, this, &TForm1::ShowFirstLook);
    connect(work_, &WindowWork::LoadFinished, this, &TForm1::FinishLoad);
    connect(work_, &WindowWork::RunProgress, this, &TForm1::ShowRunProgress);
    connect(work_, &WindowWork::RecordsWritten, this,
            [this](qsizetype length) { Memo2->ShowRecordsUpTo(work_->RunRecords(), length); });
    connect(work_, &WindowWork::ConvertFinished, this, &TForm1::FinishRun);
    connect(work_, &WindowWork::PicturesProgress, this, &TForm1::ShowPicturesProgress);
    connect(work_, &WindowWork::PicturesFinished, this, &TForm1::FinishPictures);
    connect(work_, &WindowWork::PicturesRewritten, this, &TForm1::FinishRewrite);
    connect(work_, &WindowWork::SaveFinished, this, &TForm1::FinishSave);
    connect(work_, &WindowWork::CheckFinished, this, &TForm1::FinishCheck);
    connect(work_, &WindowWork::SiteChecked, this, &TForm1::FinishSiteCheck);
    connect(work_, &WindowWork::PublishProgress, this, &TForm1::ShowPublishProgress);
    connect(work_, &WindowWork::PublishFinished, this, &TForm1::FinishPublish);
    connect(work_, &WindowWork::Stopped, this, &QWidget::close);
}

void TForm1::FormCreate()
{
    setWindowTitle(ProgramTitle);
    setAcceptDrops(true);
    ReadSettings();
    setWindowTitle(ProgramTitle);
    SavePicture1Click(); // the picture commands follow the restored check mark; nothing is asked yet
    Memo2->Clear();
    InitTaskbarProgress();
    WebBrowser1->ShowBlank();
    SetCommandState(CommandState::NoDocument);
    Timer1Timer();
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!CommitData(manager.allowsInteraction()))
            manager.cancel();
    });
    HandleCommandLine();
}

void TForm1::SetStatus(const QString& text)
{
    MessagePanel->setText(text);
    StatusBar1->repaint();
}

void TForm1::SetCommandState(CommandState state)
{
    Held().Commands = state;
    const CommandGroups groups = GroupsFor(state, CurrentActivity());
    Open1->setEnabled(groups.Open);
    Button1->setEnabled(groups.Convert);
    Convert1->setEnabled(groups.Convert);
    PreCheck1->setEnabled(groups.Convert);
    Publish1->setEnabled(groups.Convert);
    SaveAs1->setEnabled(groups.Save);
    Stop1->setEnabled(work_->CanCancel());
}

void TForm1::Timer1Timer()
{
    ClockPanel->setText(clock_().toString(u"yyyy/MM/dd  HH:mm:ss"_s));
}

void TForm1::Exit1Click()
{
    close();
}

// Asks whether the program may end when the user wants to be asked; true when it may.
bool TForm1::FormCloseQuery()
{
    return !CloseQuery1->isChecked() || dialogs_.AskYesNo(u"終了してもよいですか？"_s);
}

// The one way to agree that the window may close (the close command, the window manager or the
// session ending): asks, and when the answer is yes writes the settings, once for each agreement.
bool TForm1::AgreeToClose()
{
    if (!FormCloseQuery())
        return false;
    WriteSettings();
    return true;
}

bool TForm1::CommitData(bool mayAsk)
{
    if (mayAsk && !AgreeToClose())
        return false;
    if (!mayAsk)
        WriteSettings();
    sessionAgreed_ = true;
    return true;
}

// Closing during work stops the work and hides the window at once; the window closes for good
// when the work has let go (WindowWork::Stopped), or after StuckWorkGrace all the same.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (closed_) {
        event->accept();
        return;
    }
    if (!work_->IsStopped() && !sessionAgreed_ && !AgreeToClose()) {
        event->ignore();
        return;
    }
    if (!work_->Stop() && !workLeftBehind_) {
        hide();
        event->ignore();
        QTimer::singleShot(StuckWorkGrace, this, [this] {
            workLeftBehind_ = true;
            close();
        });
        return;
    }
    event->accept();
    closed_ = true;
    emit Closed();
}
