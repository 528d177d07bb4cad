#include "Unit1.h"

#include "OutputView.h"
#include "PreviewPane.h"
#include "Unit_Win7Taskbar.h"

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
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

using namespace Qt::Literals::StringLiterals;

// A large document takes a while to free; the pool does it, and nobody waits for it.
void FreeOffThread(std::shared_ptr<const convert::ExportIndex> document)
{
    if (document)
        convert::WorkPool().start([document = std::move(document)]() mutable { document.reset(); });
}

void InitResources()
{
    Q_INIT_RESOURCE(resources);
}

TForm1::TForm1(Dialogs& dialogs, QStringList arguments, QString settingsPath, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs), arguments_(std::move(arguments)), settingsPath_(std::move(settingsPath))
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

// Work still under way (only when the window is destroyed without being closed) is told to stop
// and ends on its own: the job holds all it needs, and nothing of it calls back.
TForm1::~TForm1()
{
    delete std::exchange(retriever_, nullptr); // before the network manager its downloads belong to
    delete std::exchange(network_, nullptr);
    if (job_)
        job_->Cancelled = true;
    ReleaseDocument();
}

void TForm1::FormCreate()
{
    setWindowTitle(ProgramTitle);
    setAcceptDrops(true);
    ReadSettings();
    setWindowTitle(ProgramTitle);
    // The taskbar progress is set up here as it arrives.
    SavePicture1Click();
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
    state_ = state;
    const CommandGroups groups = GroupsFor(state, CurrentActivity());
    Open1->setEnabled(groups.Open);
    Button1->setEnabled(groups.Convert);
    Convert1->setEnabled(groups.Convert);
    PreCheck1->setEnabled(groups.Convert);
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

// Closing during work cancels the work and hides the window at once; the worker's report
// (FinishJob) closes it for good.
void TForm1::closeEvent(QCloseEvent* event)
{
    if (!closing_ && !sessionAgreed_ && !AgreeToClose()) {
        event->ignore();
        return;
    }
    closing_ = true;
    if (retriever_)
        retriever_->Cancel(); // ends the retrieval at once
    if (job_) {
        job_->Cancelled = true;
        hide();
        event->ignore();
        return;
    }
    event->accept();
    emit Closed();
}

std::shared_ptr<WindowJob> TForm1::NewJob(Activity activity)
{
    auto job = std::make_shared<WindowJob>(activity);
    job->Observer = jobObserver_;
    return job;
}

// Runs work on the work pool. The worker sees only the job; a failure that escapes the work is
// kept in the job rather than ending the program.
void TForm1::StartJob(std::shared_ptr<WindowJob> job, void (*work)(WindowJob&))
{
    job_ = job;
    SetCommandState(state_);
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        FinishJob();
    });
    watcher->setFuture(QtConcurrent::run(&convert::WorkPool(), [job = std::move(job), work] {
        try {
            work(*job);
        } catch (const std::bad_alloc&) {
            job->Failure = u"メモリが足りないため、処理を続けられませんでした。"_s;
        } catch (...) {
            job->Failure = u"思わぬ誤りのため、処理を続けられませんでした。"_s;
        }
    }));
}

// The worker has reported back: the job's outcome is shown, or, once the window agreed to close,
// dropped and the window closed.
void TForm1::FinishJob()
{
    const std::shared_ptr<WindowJob> job = std::exchange(job_, nullptr);
    if (closing_) {
        FreeOffThread(std::move(job->Loaded));
        close();
        return;
    }
    switch (job->Kind) {
    case Activity::Loading:
        FinishLoad(*job);
        break;
    case Activity::Converting:
        FinishRun(*job);
        break;
    case Activity::Saving:
        FinishSave(*job);
        break;
    case Activity::Idle:
    case Activity::Retrieving:
        break;
    }
    TakePendingPath();
}

