#pragma once

#include "CommandTable.h"
#include "Dialogs.h"
#include "PictureRetrieval.h"
#include "UrlOpener.h"
#include "WindowJob.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class OutputView;
class PreviewPane;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QNetworkAccessManager;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

inline const QString ProgramTitle = QStringLiteral("ペルノア");
inline const QString ProgramVersion = QStringLiteral("V2.0");
// The blog service's address with asterisks where the user's blog name belongs: maglogURL equal to
// it means the blog's address is not yet set.
inline const QString DefaultBlogURL = QStringLiteral("http://maglog.example.jp/********/");

// Where the settings of the running program are kept (see SettingsFilePath).
QString DefaultSettingsPath();

// Makes the icons of the program's resources available; harmless to call more than once.
void InitResources();

// Lets go of document on a pool thread, so freeing a large one never holds up the caller.
void FreeOffThread(std::shared_ptr<const convert::ExportIndex> document);

// The program's one window: opens a blog export (Open command, a dropped file or the command
// line), shows it, converts it into import text and saves that text. Every question it asks goes
// through the Dialogs it is given. Loading, converting and saving run off the user-interface
// thread, one job at a time; the pictures of a run then arrive on the window's own event loop.
// LoadFinished, RunFinished (after the pictures) and SaveFinished tell when each is done.
// Nothing on the window's thread ever waits for a worker: closing during work cancels it, and the
// window closes (Closed) when the worker reports back.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // arguments: the command line without the program name. When it asks the program to end
    // (too many files, not an XML file), ExitRequested() is true once construction returns, and
    // no settings are written. settingsPath: the settings file, read during construction and
    // written when the window agrees to close; empty for none.
    TForm1(Dialogs& dialogs, QStringList arguments, QString settingsPath = DefaultSettingsPath(),
           QWidget* parent = nullptr);
    ~TForm1() override;

    bool ExitRequested() const { return exitRequested_; }
    CommandState State() const { return state_; }
    Activity CurrentActivity() const
    {
        if (job_)
            return job_->Kind;
        return retriever_ && retriever_->IsRunning() ? Activity::Retrieving : Activity::Idle;
    }
    // Called on the worker's threads (several at once during a run) at every step of the jobs
    // started from now on.
    void SetJobObserver(JobObserver observer) { jobObserver_ = std::move(observer); }
    // Files and addresses (help page, home site) open through opener from now on.
    void SetUrlOpener(UrlOpener& opener) { urlOpener_ = &opener; }

    // Writes text into the MessagePanel.
    void SetStatus(const QString& text);
    // Switches the Open, Convert and Save groups as the state table says for state and the
    // activity under way.
    void SetCommandState(CommandState state);
    // Loads the export at path in the background, replacing the document shown. During other
    // work the path waits until that work is done (a later path replaces a waiting one).
    void LoadDocument(const QString& path);
    // The desktop session is ending and asks whether the window may go (mayAsk: whether it may
    // ask the user). Asks "終了してもよいですか？" when wanted and mayAsk, writes the settings,
    // and returns false only when the user said No. The close that follows asks nothing again.
    bool CommitData(bool mayAsk);

    // Command handlers.
    void Open1Click();
    void Button1Click();
    void SaveAs1Click();
    // Shows what converting the loaded export would do, in a read-only report.
    void PreCheck1Click();
    void Exit1Click();
    void DeskTop1Click();
    void StartUp1Click();
    void StartMenu1Click();
    void SavePicture1Click();
    void SetURL1Click();
    void SetFolder1Click();
    void Help2Click();
    void About1Click();
    void Site1Click();
    void Timer1Timer();

    // Components, named as everywhere in the program.
    QToolBar* ToolBar1 = nullptr;
    QAction* ToolButton1 = nullptr;
    QToolButton* TbOpen1 = nullptr;
    QAction* ToolButton3 = nullptr;
    QToolButton* TbConvert1 = nullptr;
    QAction* ToolButton5 = nullptr;
    QToolButton* TbSaveAs1 = nullptr;
    QAction* ToolButton7 = nullptr;
    QWidget* GridPanel1 = nullptr;
    PreviewPane* WebBrowser1 = nullptr;
    QPushButton* Button1 = nullptr;
    OutputView* Memo2 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* ClockPanel = nullptr;
    QLabel* MessagePanel = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* F1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Convert1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* PreCheck1 = nullptr;
    QAction* N1 = nullptr;
    QMenu* S1 = nullptr;
    QAction* DeskTop1 = nullptr;
    QAction* StartUp1 = nullptr;
    QAction* StartMenu1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Option1 = nullptr;
    QAction* SavePicture1 = nullptr;
    QAction* SetURL1 = nullptr;
    QAction* SetFolder1 = nullptr;
    QAction* N3 = nullptr;
    QAction* WordPress1 = nullptr;
    QAction* ViewSuppress1 = nullptr;
    QAction* N2 = nullptr;
    QAction* CloseQuery1 = nullptr;
    QAction* SaveStatus1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* About1 = nullptr;
    QAction* Site1 = nullptr;
    QAction* RunLog1 = nullptr; // "変換の記録を表示" in Memo2's context menu
    QTimer* Timer1 = nullptr;
    FileDialogOptions OpenDialog1;
    FileDialogOptions SaveDialog1;

    // The blog's base address (picture addresses start with it) and the folder pictures are saved
    // in, ending with a separator; both kept in the settings file.
    QString maglogURL;
    QString PictureFolder;

signals:
    void LoadFinished(bool loaded);
    void RunFinished();
    void SaveFinished(bool saved);
    // The window has closed for good: its work is over and nothing is left to do.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Creation steps (MainWindowLayout.cpp builds the widgets and commands from their tables).
    void BuildLayout();
    void BuildStatusBar();
    void BuildCommands();
    void BuildToolBar();
    void FormCreate();
    void ReadSettings();
    void HandleCommandLine();

    // Closing: the question, then the settings, each once; then the window waits for its work.
    bool FormCloseQuery();
    bool AgreeToClose();
    void WriteSettings();

    // The form records are written in: the WordPress form while its Options menu item is checked.
    convert::RecordForm OutputForm() const;

    // Work: one job at a time, started here and ended in FinishJob on the window's thread.
    std::shared_ptr<WindowJob> NewJob(Activity activity);
    void StartJob(std::shared_ptr<WindowJob> job, void (*work)(WindowJob&));
    void FinishJob();
    void FinishLoad(WindowJob& job);
    void LoadFailed(const QString& path, const QString& message);
    void ShowProgress();
    void ShowFirstLook();
    // The taskbar button's progress: normal at the start of a run, then entry index of count - 1.
    void StartTaskbarProgress();
    void ShowTaskbarProgress(int index, int count);
    void FinishRun(WindowJob& job);
    void FinishSave(WindowJob& job);
    void StartRetrieval(const std::vector<convert::EntryPictures>& pictures, int convertedCount);
    void ShowRetrievalProgress(int done, int total);
    void FinishRetrieval();
    void TakePendingPath();
    void ReleaseDocument();
    // What the last run left out or wrote without a date: the status bar's tooltip and RunLog1.
    void SetRunLog(const QString& log);
    void RunLog1Click();

    Dialogs& dialogs_;
    int taskbarIndex_ = -1; // the entry the taskbar button shows in this run
    UrlOpener* urlOpener_ = &DesktopOpener();
    QStringList arguments_;
    QString settingsPath_;
    bool exitRequested_ = false;
    bool closing_ = false; // agreed to close: the window closes once its work is over
    bool sessionAgreed_ = false; // the ending session was told yes; its close asks nothing more

    CommandState state_ = CommandState::NoDocument;
    std::shared_ptr<const convert::ExportIndex> document_;
    std::shared_ptr<const convert::ExportIndex> firstLook_; // shown while a large file is read
    std::shared_ptr<WindowJob> job_; // the work under way; null when idle
    QString pendingPath_;            // an export to load once the work is done
    JobObserver jobObserver_;

    QNetworkAccessManager* network_ = nullptr;
    convert::PictureRetriever* retriever_ = nullptr; // fetches the pictures of a run
    int retrievalConvertedCount_ = 0;

    QTimer* progressTimer_ = nullptr;
    int shownCount_ = 0;
    bool repaintSuspended_ = false;
    bool saveNameProposed_ = false; // Save As has proposed a name for the document loaded
    QString runLog_;
    QPointer<QWidget> runLogWindow_;
};
