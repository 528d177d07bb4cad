#pragma once

#include "CommandTable.h"
#include "Dialogs.h"
#include "SecretStore.h"
#include "UrlOpener.h"
#include "WindowWork.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class OutputView;
class PreviewPane;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

inline const QString ProgramTitle = QStringLiteral("ペルノア");
// "V" and the project's version (CMakeLists.txt), as the About box and the settings file show it.
inline const QString ProgramVersion = QStringLiteral("V" PERUNOA_VERSION);
// The blog service's address with asterisks where the user's blog name belongs: maglogURL equal to
// it means the blog's address is not yet set.
inline const QString DefaultBlogURL = QStringLiteral("http://maglog.example.jp/********/");

// Where the settings of the running program are kept (see SettingsFilePath).
QString DefaultSettingsPath();

// Makes the icons of the program's resources available; harmless to call more than once.
void InitResources();

// The program's one window: opens a blog export (Open command, a dropped file or the command
// line), shows it, converts it into import text and saves that text. Every question it asks goes
// through the Dialogs it is given. The work itself (loading, converting, fetching pictures, saving,
// checking) is WindowWork's: the window starts it from its handlers and shows what it reports.
// LoadFinished, RunFinished (after the pictures), SaveFinished and CheckFinished tell when each is
// done. Nothing on the window's thread ever waits for a worker: closing during work cancels it,
// and the window closes (Closed) when the worker reports back.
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

    // How long a closed window waits for its work to let go before it closes all the same.
    static constexpr std::chrono::milliseconds StuckWorkGrace{10000};

    bool ExitRequested() const { return exitRequested_; }
    // The log of the last run (変換の記録): what a conversion left out, what publishing did not bring over.
    const QString& RunLog() const { return Held().RunLog; }
    CommandState State() const { return Held().Commands; }
    Activity CurrentActivity() const { return work_->CurrentActivity(); }
    // The window's work, for tests and tools that watch or hold it.
    WindowWork& Work() { return *work_; }
    // Called on the worker's threads (several at once during a run) at every step of the jobs
    // started from now on (see WindowWork::SetJobObserver).
    void SetJobObserver(JobObserver observer) { work_->SetJobObserver(std::move(observer)); }
    // The clock Timer1Timer shows: the system's local time unless set.
    void SetClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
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
    // A later copy of the program was started with path: loads it at once when the window is idle;
    // during work asks first, and on yes it waits until the work is done. A file that is no XML
    // file is refused with the message a dropped one gets.
    void OpenFromOtherCopy(const QString& path);
    // The desktop session is ending and asks whether the window may go (mayAsk: whether it may
    // ask the user). Asks "終了してもよいですか？" when wanted and mayAsk, writes the settings,
    // and returns false only when the user said No. The close that follows asks nothing again.
    bool CommitData(bool mayAsk);

    // Command handlers.
    void Open1Click();
    void Button1Click();
    void SaveAs1Click();
    // Shows what converting the loaded export would do, in a read-only report; the export is read
    // again off the window's thread.
    void PreCheck1Click();
    // Publishes the loaded export into a WordPress site: asks where and as whom (PublishDialog),
    // checks the site and asks to go on, then runs as work that 中止 stops; what did not arrive goes
    // into the run's log. PublishFinished tells when it is over (cancelled or refused included).
    void Publish1Click();
    // The keyring the window keeps passwords in from now on (the desktop's own unless set; tests
    // give their own). Must outlive the window.
    void SetSecretStore(SecretStore& store);
    // Asks the size Save As splits the records at ("2M"; empty: one file), kept in the settings.
    void SplitSize1Click();
    void UndatedTime1Click();
    void Exit1Click();
    void DeskTop1Click();
    void StartUp1Click();
    void StartMenu1Click();
    void SavePicture1Click();
    void SetURL1Click();
    void SetFolder1Click();
    // Stops the load, the conversion run or the pictures under way; the window stays open and what
    // was done is kept (the records so far, the pictures that arrived).
    void Stop1Click();
    // Asks where the pictures that arrive will live ("https://img.example.jp/blog/"; empty: the
    // records keep the blog's addresses); the references of the arrived pictures are then rewritten.
    void SetRewriteBase1Click();
    // Asks the largest picture fetched ("50M"; empty: 100M).
    void SetMaxPictureSize1Click();
    void SetProxy1Click();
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
    QAction* Publish1 = nullptr;
    QAction* Stop1 = nullptr;
    QAction* N1 = nullptr;
    QMenu* S1 = nullptr;
    QAction* DeskTop1 = nullptr;
    QAction* StartUp1 = nullptr;
    QAction* StartMenu1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Option1 = nullptr;
    QAction* SavePicture1 = nullptr;
    QAction* SetURL1 = nullptr;
    QAction* SetRewriteBase1 = nullptr;
    QAction* SetFolder1 = nullptr;
    QAction* BodyPictures1 = nullptr;
    QAction* SetMaxPictureSize1 = nullptr;
    QAction* SetProxy1 = nullptr;
    QAction* N3 = nullptr;
    QAction* WordPress1 = nullptr;
    QAction* SplitSize1 = nullptr;
    QAction* UndatedTime1 = nullptr;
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
    QString SplitSize;            // see SplitSize1Click
    QString UndatedTime;          // see UndatedTime1Click
    QString PictureRewriteBase;   // see SetRewriteBase1Click; ends with "/" when set
    QString MaxPictureSize;       // see SetMaxPictureSize1Click
    QString PictureProxy;         // see SetProxy1Click
    PublishAnswers PublishChoice; // the last site, user and options of Publish1Click (never its password)

signals:
    void LoadFinished(bool loaded);
    void RunFinished();
    void SaveFinished(bool saved);
    void CheckFinished();
    void PublishFinished();
    // The window has closed for good: its work is over and nothing is left to do, or the work did
    // not let go within StuckWorkGrace of the close (a worker held up by the system): it is then
    // left behind, and the program ends without it. Comes once.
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

    // What WindowWork reports, shown in the widgets.
    void ConnectWork();
    void StartLoad(const QString& path);
    void ShowLoadProgress(const QString& path, int percent);
    void FinishLoad(const QString& path, std::shared_ptr<const convert::ExportIndex> document,
                    const convert::ConvertError& error);
    // A load that failed (its error is told) or that the user stopped (ErrorKind::Cancelled).
    void LoadFailed(const QString& path, const convert::ConvertError& error);
    void ShowRunProgress(int record, int count);
    void FinishRun(ConvertedRun& run, const convert::ConvertError& error);
    void ShowPicturesProgress(int done, int total);
    void FinishPictures(int arrived, const convert::ConvertError& error);
    // The picture options of a run, as the Options menu has them now.
    convert::RetrievalOptions RunPictureOptions() const;
    // The shown records with their references of the pictures that arrived pointed at
    // runRewriteBase_ (rewritten on the worker); what was done goes into the run's log.
    void FinishRewrite(RewrittenRecords& rewritten, const convert::ConvertError& error);
    // The run is over with its pictures: status says how it went.
    void EndPictures(const QString& status);
    void AddToRunLog(const QString& more);
    bool CanSaveNow() const;
    // Saves the converted text to path, the save dialog's answer.
    void SaveConvertedText(const QString& path);
    void FinishSave(const QString& path, const convert::ConvertError& error);
    void FinishCheck(const QString& report, const convert::ConvertError& error);
    void ShowFirstLook(std::shared_ptr<const convert::ExportIndex> firstPart);
    void ReleaseDocument();
    // Publishing into WordPress (Unit1Publish.cpp).
    PasswordKeeper& Passwords();
    void FinishSiteCheck(const publish::SiteCheck& site, const publish::PublishPlan& plan);
    void ShowPublishProgress(const publish::PublishProgress& progress);
    void FinishPublish(const publish::PublishSummary& summary);
    // What the last run left out or wrote without a date: the status bar's tooltip and RunLog1.
    void SetRunLog(const QString& log);
    // What the window works on (the document, the records, the run's state): WindowWork keeps it.
    WindowState& Held() const { return work_->State(); }
    void RunLog1Click();

    Dialogs& dialogs_;
    WindowWork* work_ = nullptr;
    UrlOpener* urlOpener_ = &DesktopOpener();
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTime(); };
    QStringList arguments_;
    QString settingsPath_;
    bool exitRequested_ = false;
    bool sessionAgreed_ = false;  // the ending session was told yes; its close asks nothing more
    bool workLeftBehind_ = false; // the work did not let go within StuckWorkGrace of the close
    bool closed_ = false;         // Closed has come

    bool repaintSuspended_ = false;               // Memo2 paints nothing until the run's records are all there
    std::unique_ptr<SecretStore> ownSecretStore_; // the desktop's keyring, looked for on the first publish
    SecretStore* secretStore_ = nullptr;
    std::unique_ptr<PasswordKeeper> passwords_;
    QPointer<QWidget> runLogWindow_;
};
