// Only one copy of the program runs per user: the guard itself, and real copies of the built
// program started side by side on the offscreen platform.
#include "InstanceGuard.h"
#include "NativePath.h"
#include "RunningCopy.h"
#include "ScriptedDialogs.h"
#include "Unit1.h"
#include "WindowJob.h"
#include "WindowTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A folder holding copies of the built program, the user's runtime folder and a home of its own,
// so no copy touches the real ones; every copy started is killed at the end.
class Desk
{
public:
    Desk()
    {
        QDir(dir_.path()).mkpath(u"run"_s);
        QFile::setPermissions(RuntimeFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~Desk()
    {
        for (const auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
    }

    QString RuntimeFolder() const { return dir_.filePath(u"run"_s); }

    // A copy of the built program at relativePath (folder and file name).
    QString CopyProgram(const QString& relativePath)
    {
        const QString path = dir_.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!QFile::copy(QStringLiteral(PERUNOA_EXECUTABLE), path))
            qFatal("cannot copy the program to %s", qPrintable(path));
        return path;
    }

    QString Path() const { return dir_.path(); }

    // Copies started from now on have no runtime folder, and this temporary folder.
    void WithoutRuntimeFolder()
    {
        withoutRuntimeFolder_ = true;
        QDir(dir_.path()).mkpath(u"tmp"_s);
    }

    QProcess& Start(const QString& program, const QStringList& arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, RuntimeFolder());
        if (withoutRuntimeFolder_) {
            environment.remove(u"XDG_RUNTIME_DIR"_s);
            environment.insert(u"TMPDIR"_s, dir_.filePath(u"tmp"_s));
        }
        environment.insert(u"HOME"_s, dir_.filePath(u"home"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, dir_.filePath(u"home/.config"_s));
        environment.insert(u"PERUNOA_TEST_CONSOLE_MESSAGES"_s, u"1"_s);
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(dir_.path());
        process->start(program, arguments);
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // Starts a copy that is to be the running one and waits until it holds the lock (in lockFolder,
    // the runtime folder when empty).
    QProcess& StartFirst(const QString& program, const QStringList& arguments = {}, const QString& lockFolder = {},
                         const QString& instanceName = {})
    {
        QProcess& process = Start(program, arguments);
        const QString lock =
            QDir(lockFolder.isEmpty() ? RuntimeFolder() : lockFolder)
                .filePath((instanceName.isEmpty() ? InstanceNameOf(program) : instanceName) + u".lock"_s);
        const QByteArray pid = QByteArray::number(process.processId());
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && ReadFirstLine(lock) != pid)
            QTest::qWait(20);
        return process;
    }

    QStringList Files(const QString& folder) const
    {
        return QDir(dir_.filePath(folder)).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }

private:
    static QByteArray ReadFirstLine(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
    }

    QTemporaryDir dir_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    bool withoutRuntimeFolder_ = false;
};

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool SetMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QString Err(QProcess& process)
{
    return QString::fromUtf8(process.readAllStandardError());
}

// Waits for a copy to end and returns its exit code, or -1 when it did not end by itself.
int Finish(QProcess& process, int timeoutMs = 20000)
{
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

// The same while this thread serves the copy (its guard and window live here): the event loop runs.
int FinishServed(QProcess& process)
{
    QDeadlineTimer deadline(60000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

bool WaitForLine(QProcess& process, const QString& line, QString& seen)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        seen += Err(process);
        if (seen.split(u'\n').contains(line))
            return true;
        process.waitForReadyRead(100);
    }
    return false;
}

// Asks the running copy from a thread of its own while this one serves it; what the ask gave.
bool AskedFromAnotherThread(InstanceGuard& later, const QString& path, int timeoutMs)
{
    QFuture<bool> asked =
        QtConcurrent::run([&later, path, timeoutMs] { return later.AskRunningCopyToComeForward(path, timeoutMs); });
    while (!asked.isFinished())
        QTest::qWait(10);
    return asked.result();
}

} // namespace

class InstanceGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void guard_secondOfOneNameIsRefusedAndAsksTheFirst();
    void guard_aHeldRequestIsNotTakenUntilServed();
    void guard_otherNamesDoNotSeeEachOther();
    void guard_aFolderItCannotUseDoesNotStopTheProgram();
    void guard_aLockNobodyAnswersForIsStale_data();
    void guard_aLockNobodyAnswersForIsStale();
    void guard_aLivingCopyKeepsItsLockBeforeItListens();
    void guard_releaseLetsTheNextCopyIn();
    void instanceName_ofPathsThatAreNotUtf8();
    void defaultFolder_isPrivateToTheUser_data();
    void defaultFolder_isPrivateToTheUser();
    void program_secondCopySaysSoAndBringsTheFirstForward();
    void program_copiesByNameNotByFolder();
    void program_aCrashedCopyDoesNotStopTheNext();
    void program_aGarbageLockDoesNotStopTheNext();
    void program_withoutRuntimeFolderKeepsToAPrivateOne();
    void program_inAFolderNamedInLatin1();
    void program_manyCopiesAtOnceLoseNoFile();
    void window_opensTheFileOfALaterCopy();
    void window_busyAsksBeforeOpeningTheFileOfALaterCopy();
    void window_closedLetsANewCopyStartAtOnce();
};

void InstanceGuardTest::guard_secondOfOneNameIsRefusedAndAsksTheFirst()
{
    QTemporaryDir dir;
    InstanceGuard first(u"perunoa"_s, dir.path());
    QVERIFY(first.Acquire());
    QSignalSpy asked(&first, &InstanceGuard::ComeForwardRequested);
    {
        InstanceGuard second(u"perunoa"_s, dir.path());
        QVERIFY(!second.Acquire());
        // The second waits for the first's answer: it asks from a thread of its own.
        QVERIFY(AskedFromAnotherThread(second, {}, 20000));
        QCOMPARE(asked.size(), 1);
        // A file to open goes as its bytes, whatever they are.
        const QString latin1 = convert::DecodeNativePath("/home/yumi/caf\xe9/blog\nexport.xml");
        QVERIFY(AskedFromAnotherThread(second, latin1, 20000));
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(1).at(0).toString(), latin1);
    }
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).at(0).toString(), QString());
    QCOMPARE(first.LockPath(), dir.filePath(u"perunoa.lock"_s));
}

// A request held unanswered (the window not shown yet, say) is not taken: the later copy gives up
// after its time, or, when the running copy lets go meanwhile, takes the lock itself and opens the
// file. Served, the held requests are taken.
void InstanceGuardTest::guard_aHeldRequestIsNotTakenUntilServed()
{
    QTemporaryDir dir;
    InstanceGuard first(u"perunoa"_s, dir.path());
    QVERIFY(first.Acquire());
    first.Hold();
    QSignalSpy asked(&first, &InstanceGuard::ComeForwardRequested);
    InstanceGuard second(u"perunoa"_s, dir.path());
    QVERIFY(!second.Acquire());
    QVERIFY(!AskedFromAnotherThread(second, u"/tmp/a.xml"_s, 300));
    QCOMPARE(asked.size(), 0);

    QFuture<bool> later =
        QtConcurrent::run([&second] { return second.AskRunningCopyToComeForward(u"/tmp/b.xml"_s, 20000); });
    QTest::qWait(100);
    first.Serve();
    QTRY_VERIFY_WITH_TIMEOUT(later.isFinished(), 20000);
    QVERIFY(later.result());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), u"/tmp/b.xml"_s);

    // The first ends while it holds a request: the later copy is told nothing was taken, and takes
    // the lock itself.
    first.Hold();
    QFuture<bool> dropped =
        QtConcurrent::run([&second] { return second.AskRunningCopyToComeForward(u"/tmp/c.xml"_s, 60000); });
    QTest::qWait(100);
    first.Release();
    QTRY_VERIFY_WITH_TIMEOUT(dropped.isFinished(), 20000);
    QVERIFY(!dropped.result());
    QCOMPARE(asked.size(), 1);
    QVERIFY(second.Acquire());
    InstanceGuard third(u"perunoa"_s, dir.path());
    QVERIFY(!third.Acquire());
}

void InstanceGuardTest::guard_otherNamesDoNotSeeEachOther()
{
    QTemporaryDir dir;
    InstanceGuard first(u"perunoa"_s, dir.path());
    InstanceGuard other(u"perunoa2"_s, dir.path());
    QVERIFY(first.Acquire());
    QVERIFY(other.Acquire());
    InstanceGuard nobody(u"perunoa3"_s, dir.path());
    QVERIFY(!nobody.AskRunningCopyToComeForward({}, 200));
}

void InstanceGuardTest::guard_aFolderItCannotUseDoesNotStopTheProgram()
{
    QTemporaryDir dir;
    InstanceGuard guard(u"perunoa"_s, dir.filePath(u"missing/folder"_s));
    QVERIFY(guard.Acquire());
}

void InstanceGuardTest::guard_aLockNobodyAnswersForIsStale_data()
{
    QTest::addColumn<QByteArray>("lock");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x00\xff not a lock\n");
    // A living process (this test), but no copy answers on the socket.
    QTest::newRow("a living process") << QByteArray::number(qint64(::getpid())) + '\n' +
                                             QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() +
                                             '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
}

// An empty or garbled lock file once kept every later start out for good.
void InstanceGuardTest::guard_aLockNobodyAnswersForIsStale()
{
    QFETCH(QByteArray, lock);
    QTemporaryDir dir;
    QVERIFY(WriteBytes(dir.filePath(u"perunoa.lock"_s), lock));
    InstanceGuard guard(u"perunoa"_s, dir.path());
    QVERIFY(guard.Acquire());
    InstanceGuard second(u"perunoa"_s, dir.path());
    QVERIFY(!second.Acquire());
}

void InstanceGuardTest::guard_aLivingCopyKeepsItsLockBeforeItListens()
{
    QTemporaryDir dir;
    InstanceGuard first(u"perunoa"_s, dir.path());
    QVERIFY(first.Acquire());
    // As if the first had taken the lock but not yet begun to listen.
    QVERIFY(QFile::remove(first.SocketPath()));
    InstanceGuard second(u"perunoa"_s, dir.path());
    QVERIFY(!second.Acquire());
}

void InstanceGuardTest::guard_releaseLetsTheNextCopyIn()
{
    QTemporaryDir dir;
    InstanceGuard first(u"perunoa"_s, dir.path());
    QVERIFY(first.Acquire());
    first.Release();
    QVERIFY(!QFileInfo::exists(first.SocketPath()));
    InstanceGuard second(u"perunoa"_s, dir.path());
    QVERIFY(second.Acquire());
}

void InstanceGuardTest::instanceName_ofPathsThatAreNotUtf8()
{
    QCOMPARE(InstanceNameOf(convert::DecodeNativePath("/home/yumi/caf\xe9/perunoa")), u"perunoa"_s);
    QCOMPARE(InstanceNameOf(convert::DecodeNativePath("/opt/p\xe9runoa.bin")), u"p%E9runoa"_s);
    // Once a path the system could not spell gave an empty name, and the lock went beside the folder.
    QCOMPARE(InstanceNameOf(QString()), u"perunoa"_s);
}

void InstanceGuardTest::defaultFolder_isPrivateToTheUser_data()
{
    QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR below the test's folder; empty for unset
    QTest::addColumn<int>("runtimeMode");
    QTest::addColumn<QString>("planted");  // what stands at tmp/perunoa-<uid> beforehand
    QTest::addColumn<QString>("expected"); // below the test's folder
    const QString mine = u"tmp/perunoa-"_s + QString::number(::geteuid());
    QTest::newRow("the runtime folder") << u"run"_s << 0700 << QString() << u"run"_s;
    QTest::newRow("no runtime folder") << QString() << 0 << QString() << mine;
    QTest::newRow("a runtime folder others may enter") << u"run"_s << 0755 << QString() << mine;
    QTest::newRow("a folder of ours open to all") << QString() << 0 << u"open folder"_s << u"cache/perunoa-run"_s;
    QTest::newRow("a link to a folder of ours") << QString() << 0 << u"link"_s << u"cache/perunoa-run"_s;
    QTest::newRow("a folder of another user") << QString() << 0 << u"other user"_s << u"cache/perunoa-run"_s;
}

// Without XDG_RUNTIME_DIR the lock once went to the shared temporary folder, where another user
// could plant it first.
void InstanceGuardTest::defaultFolder_isPrivateToTheUser()
{
    QFETCH(QString, runtime);
    QFETCH(int, runtimeMode);
    QFETCH(QString, planted);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"tmp"_s));
    QVERIFY(SetMode(dir.filePath(u"tmp"_s), 01777));
    const QString mine = dir.filePath(u"tmp/perunoa-"_s + QString::number(::geteuid()));
    if (planted == u"open folder"_s) {
        QVERIFY(QDir().mkpath(mine));
        QVERIFY(SetMode(mine, 0777));
    } else if (planted == u"link"_s) {
        QVERIFY(QDir().mkpath(dir.filePath(u"elsewhere"_s)));
        QVERIFY(SetMode(dir.filePath(u"elsewhere"_s), 0700));
        QVERIFY(QFile::link(dir.filePath(u"elsewhere"_s), mine));
    } else if (planted == u"other user"_s) {
        QVERIFY(QDir().mkpath(mine));
        QVERIFY(SetMode(mine, 0700));
        if (::chown(QFile::encodeName(mine).constData(), 65534, 65534) != 0)
            QSKIP("only the administrator can give a folder to another user");
    }
    if (!runtime.isEmpty()) {
        QVERIFY(QDir(dir.path()).mkpath(runtime));
        QVERIFY(SetMode(dir.filePath(runtime), mode_t(runtimeMode)));
    }
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("TMPDIR", oldTemp);
        qputenv("XDG_CACHE_HOME", oldCache);
    });
    if (runtime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(runtime)));
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(u"tmp"_s)));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(u"cache"_s)));

    const QString folder = DefaultInstanceFolder();
    QCOMPARE(folder, dir.filePath(expected));
    QVERIFY(IsPrivateFolder(folder));
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0700);
}

void InstanceGuardTest::program_secondCopySaysSoAndBringsTheFirstForward()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    QProcess& first = desk.StartFirst(program);
    QVERIFY(first.state() == QProcess::Running);
    const QStringList filesBefore = desk.Files(u"app"_s);

    QProcess& plain = desk.Start(program);
    QCOMPARE(Finish(plain), 0);
    QCOMPARE(Err(plain), u"既に起動されています。\n"_s);
    QString said;
    QVERIFY2(WaitForLine(first, u"come-forward requested"_s, said), qPrintable(said));

    // A file named on the second copy's command line is handed on, as an absolute path.
    QProcess& second = desk.Start(program, {u"export.xml"_s});
    QCOMPARE(Finish(second), 0);
    QCOMPARE(Err(second), u"既に起動されています。\n"_s);
    const QString handedOn = u"come-forward requested: "_s + desk.Path() + u"/export.xml"_s;
    QVERIFY2(WaitForLine(first, handedOn, said), qPrintable(said));
    QVERIFY(first.state() == QProcess::Running);
    QCOMPARE(desk.Files(u"app"_s), filesBefore);
}

void InstanceGuardTest::program_copiesByNameNotByFolder()
{
    Desk desk;
    QProcess& first = desk.StartFirst(desk.CopyProgram(u"a/perunoa"_s));
    QVERIFY(first.state() == QProcess::Running);

    QProcess& sameNameElsewhere = desk.Start(desk.CopyProgram(u"b/perunoa"_s));
    QCOMPARE(Finish(sameNameElsewhere), 0);
    QCOMPARE(Err(sameNameElsewhere), u"既に起動されています。\n"_s);

    QProcess& otherName = desk.StartFirst(desk.CopyProgram(u"a/perunoa-test"_s));
    QVERIFY2(!otherName.waitForFinished(1000), qPrintable(Err(otherName)));
    QVERIFY(otherName.state() == QProcess::Running);
}

void InstanceGuardTest::program_aCrashedCopyDoesNotStopTheNext()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    QProcess& crashed = desk.StartFirst(program);
    QVERIFY(crashed.state() == QProcess::Running);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(desk.RuntimeFolder()).filePath(u"perunoa.socket"_s)), 20000);
    crashed.kill();
    QVERIFY(crashed.waitForFinished(5000));
    QCOMPARE(desk.Files(u"run"_s), (QStringList{u"perunoa.lock"_s, u"perunoa.socket"_s}));

    QProcess& next = desk.StartFirst(program);
    QVERIFY2(!next.waitForFinished(1000), qPrintable(Err(next)));
    QProcess& second = desk.Start(program);
    QCOMPARE(Finish(second), 0);
    QString said;
    QVERIFY2(WaitForLine(next, u"come-forward requested"_s, said), qPrintable(said));
}

void InstanceGuardTest::program_aGarbageLockDoesNotStopTheNext()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    QVERIFY(WriteBytes(QDir(desk.RuntimeFolder()).filePath(u"perunoa.lock"_s), QByteArray()));
    QProcess& next = desk.StartFirst(program);
    QVERIFY2(!next.waitForFinished(1000), qPrintable(Err(next)));
    QProcess& second = desk.Start(program);
    QCOMPARE(Finish(second), 0);
    QCOMPARE(Err(second), u"既に起動されています。\n"_s);
}

void InstanceGuardTest::program_withoutRuntimeFolderKeepsToAPrivateOne()
{
    Desk desk;
    desk.WithoutRuntimeFolder();
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    const QString folder = desk.Path() + u"/tmp/perunoa-"_s + QString::number(::geteuid());
    QProcess& first = desk.StartFirst(program, {}, folder);
    QVERIFY2(first.state() == QProcess::Running, qPrintable(Err(first)));
    QVERIFY(IsPrivateFolder(folder));
    QProcess& second = desk.Start(program);
    QCOMPARE(Finish(second), 0);
    // Qt may warn on its own that the runtime folder is not set.
    const QString said = Err(second);
    QVERIFY2(said.endsWith(u"\n既に起動されています。\n"_s), qPrintable(said));
    QCOMPARE(desk.Files(u"tmp"_s), QStringList());
}

// A program in a folder whose name is not UTF-8 once named its lock and socket after nothing and
// kept them beside the runtime folder.
void InstanceGuardTest::program_inAFolderNamedInLatin1()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    const QByteArray latin1Folder = QFile::encodeName(desk.Path()) + "/caf\xe9";
    const QByteArray plainFolder = QFile::encodeName(desk.Path() + u"/app"_s);
    QVERIFY(::rename(plainFolder.constData(), latin1Folder.constData()) == 0);
    // Back under a name the temporary folder can remove.
    const auto rename = qScopeGuard([&] { ::rename(latin1Folder.constData(), plainFolder.constData()); });
    // Started through the shell, which passes the folder's bytes as they are.
    const QString shell = u"/bin/sh"_s;
    QProcess& first = desk.StartFirst(shell, {u"-c"_s, u"exec ./caf*/perunoa"_s}, {}, u"perunoa"_s);
    QVERIFY2(first.state() == QProcess::Running, qPrintable(Err(first)));
    QProcess& second = desk.Start(shell, {u"-c"_s, u"exec ./caf*/perunoa"_s});
    QCOMPARE(Finish(second), 0);
    QCOMPARE(Err(second), u"既に起動されています。\n"_s);
    QCOMPARE(desk.Files(u"run"_s), (QStringList{u"perunoa.lock"_s, u"perunoa.socket"_s}));
    QCOMPARE(desk.Files(QString()), QStringList());
}

// broke: of fifty copies started at once, three handed their files to the running one without a
// word and the files never arrived. Every later copy hands its file over and ends; the running copy
// takes each one.
void InstanceGuardTest::program_manyCopiesAtOnceLoseNoFile()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    QProcess& first = desk.StartFirst(program);
    QVERIFY(first.state() == QProcess::Running);
    constexpr int LaterCopies = 49;
    std::vector<QProcess*> later;
    for (int i = 0; i < LaterCopies; ++i)
        later.push_back(&desk.Start(program, {u"blog-%1.xml"_s.arg(i)}));
    for (QProcess* copy : later) {
        QCOMPARE(Finish(*copy, 120000), 0);
        QCOMPARE(Err(*copy), u"既に起動されています。\n"_s);
    }
    QString said;
    for (int i = 0; i < LaterCopies; ++i) {
        const QString handedOn = u"come-forward requested: "_s + desk.Path() + u"/blog-%1.xml"_s.arg(i);
        QVERIFY2(WaitForLine(first, handedOn, said), qPrintable(said));
    }
    QCOMPARE(said.count(u"come-forward requested"_s), LaterCopies);
    QVERIFY(first.state() == QProcess::Running);
}

void InstanceGuardTest::window_opensTheFileOfALaterCopy()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    InstanceGuard guard(u"perunoa"_s, desk.RuntimeFolder());
    QVERIFY(guard.Acquire());
    WindowUnderTest ui;
    TForm1& window = ui.Open();
    ServeLaterCopies(guard, window);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);

    QProcess& second = desk.Start(program, {QStringLiteral(PERUNOA_SAMPLE)});
    QCOMPARE(FinishServed(second), 0);
    QCOMPARE(Err(second), u"既に起動されています。\n"_s);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000); // perhaps while the second was ending
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QCOMPARE(window.State(), CommandState::DocumentLoaded);
    VerifyDialogs(ui.Dialogs);
}

void InstanceGuardTest::window_busyAsksBeforeOpeningTheFileOfALaterCopy()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    InstanceGuard guard(u"perunoa"_s, desk.RuntimeFolder());
    QVERIFY(guard.Acquire());
    JobGate gate(Activity::Loading, 0);
    WindowUnderTest ui;
    TForm1& window = ui.Open();
    window.SetJobObserver(gate.Observer());
    ServeLaterCopies(guard, window);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    window.LoadDocument(QStringLiteral(PERUNOA_SAMPLE));
    QVERIFY(gate.WaitUntilHeld());

    const QString later = desk.Path() + u"/blog.xml"_s;
    QVERIFY(WriteBytes(later, ExportXml({TestEntry{u"初めての記事"_s, u"本文"_s}})));
    ui.Dialogs.ExpectYesNo(u"blog.xml\n今の処理が終わったら、このファイルを開きますか？"_s, true);
    QProcess& second = desk.Start(program, {later});
    QCOMPARE(FinishServed(second), 0);
    QTRY_VERIFY_WITH_TIMEOUT(ui.Dialogs.Unanswered().isEmpty(), 20000);
    QCOMPARE(loaded.size(), 0);
    gate.Open();
    // The file waits for the load under way; then it is loaded (and refused: it is no export).
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 2, 20000);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);
    QCOMPARE(loaded.at(1).at(0).toBool(), true);
    VerifyDialogs(ui.Dialogs);
}

// A closing window that still frees a large document once kept a new copy out for seconds.
void InstanceGuardTest::window_closedLetsANewCopyStartAtOnce()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    InstanceGuard guard(u"perunoa"_s, desk.RuntimeFolder());
    QVERIFY(guard.Acquire());
    WindowUnderTest ui;
    TForm1& window = ui.Open({QStringLiteral(PERUNOA_SAMPLE)});
    ServeLaterCopies(guard, window);
    QSignalSpy loaded(&window, &TForm1::LoadFinished);
    QVERIFY(loaded.wait(20000));
    QSignalSpy closed(&window, &TForm1::Closed);
    window.close();
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 20000);

    // The window, and its document, are still there.
    QProcess& next = desk.StartFirst(program);
    QVERIFY2(!next.waitForFinished(1000), qPrintable(Err(next)));
    QVERIFY(next.state() == QProcess::Running);
}

QTEST_MAIN(InstanceGuardTest)
#include "InstanceGuardTest.moc"
