#pragma once

#include "CommandTable.h"
#include "Dialogs.h"
#include "OutputViewLineIndex.h"

#include "ConversionRun.h"
#include "ExportDocument.h"
#include "ExportWriter.h"
#include "PictureRetrieval.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QStringList>

#include <atomic>
#include <memory>

class OutputView;
class PreviewPane;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QNetworkAccessManager;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

inline const QString ProgramTitle = QStringLiteral("ペルノア");
inline const QString ProgramVersion = QStringLiteral("V2.0");
// The blog service's address with the blog's name still to fill in: maglogURL not yet set.
inline const QString DefaultBlogURL = QStringLiteral("http://maglog.example.jp/********/");

// Makes the icons of the program's resources available; harmless to call more than once.
void InitResources();

// The program's one window: opens a blog export (Open command, a dropped file or the command
// line), shows it, converts it into import text and saves that text. Every question it asks goes
// through the Dialogs it is given. Loading, converting and saving run off the user-interface
// thread, pictures arrive on its event loop; LoadFinished, RunFinished (after the pictures) and
// SaveFinished tell when each is done.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // arguments: the command line without the program name. When it asks the program to end
    // (too many files, not an XML file), ExitRequested() is true once construction returns.
    TForm1(Dialogs& dialogs, QStringList arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    bool ExitRequested() const { return exitRequested_; }
    CommandState State() const { return state_; }

    // Writes text into the MessagePanel.
    void SetStatus(const QString& text);
    // Switches the Open, Convert and Save groups as the state table says.
    void SetCommandState(CommandState state);
    // Loads the export at path in the background, replacing the document shown. During a
    // conversion run or another load the path waits until that work is done.
    void LoadDocument(const QString& path);

    // Command handlers.
    void Open1Click();
    void Button1Click();
    void SaveAs1Click();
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

    // The blog's base address and the folder pictures are saved in; each picture's name is appended.
    QString maglogURL = DefaultBlogURL;
    QString PictureFolder;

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
    QPlainTextEdit* Memo5 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* ClockPanel = nullptr;
    QLabel* MessagePanel = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* F1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Convert1 = nullptr;
    QAction* SaveAs1 = nullptr;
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
    QAction* ViewSuppress1 = nullptr;
    QAction* N2 = nullptr;
    QAction* CloseQuery1 = nullptr;
    QAction* SaveStatus1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* About1 = nullptr;
    QAction* Site1 = nullptr;
    QTimer* Timer1 = nullptr;
    FileDialogOptions OpenDialog1;
    FileDialogOptions SaveDialog1;

signals:
    void LoadFinished(bool loaded);
    void RunFinished();
    void SaveFinished(bool saved);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct RunShared
    {
        std::atomic<int> RecordNumber{0}; // the record under way, 1-based
        std::atomic<bool> Cancelled{false};
    };
    using LoadOutcome = std::shared_ptr<convert::LoadResult>;
    // A finished run with its text's lines indexed off the user-interface thread.
    struct RunOutcome
    {
        convert::RunResult Result;
        OutputViewLineIndex Lines;
    };

    // Creation steps (MainWindowLayout.cpp builds the widgets and commands from their tables).
    void BuildLayout();
    void BuildStatusBar();
    void BuildCommands();
    void BuildToolBar();
    void FormCreate();
    void PlaceWindow();
    void HandleCommandLine();

    bool FormCloseQuery();
    bool IsWorking() const;
    void WaitForWork();
    void FinishLoad();
    void LoadFailed(const QString& message);
    void ShowProgress();
    void FinishRun();
    void StartRetrieval(const std::vector<convert::EntryPictures>& pictures, int convertedCount);
    void ShowRetrievalProgress(int done, int total);
    void FinishRetrieval();
    void FinishSave();
    void TakePendingDrop();
    void DisposeDocument();

    Dialogs& dialogs_;
    QStringList arguments_;
    bool exitRequested_ = false;
    bool closing_ = false;
    CommandState state_ = CommandState::NoDocument;

    std::unique_ptr<convert::ExportDocument> document_;
    QString loadingPath_;
    QString pendingDrop_;
    QFutureWatcher<LoadOutcome>* loadWatcher_ = nullptr;
    QFutureWatcher<RunOutcome>* runWatcher_ = nullptr;
    QFutureWatcher<convert::WriteResult>* saveWatcher_ = nullptr;
    std::shared_ptr<RunShared> run_;
    QNetworkAccessManager* network_ = nullptr;
    convert::PictureRetriever* retriever_ = nullptr; // pictures of the last run, while they arrive
    int retrievalConvertedCount_ = 0;
    QTimer* progressTimer_ = nullptr;
    int shownCount_ = 0;
    bool repaintSuspended_ = false;
    QString savePath_;
    QFuture<void> disposal_;
};
