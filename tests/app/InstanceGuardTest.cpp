// Only one copy of the program runs per user: the guard itself, and real copies of the built
// program started side by side on the offscreen platform.
#include "InstanceGuard.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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

    QProcess& Start(const QString& program, const QStringList& arguments = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, RuntimeFolder());
        environment.insert(u"HOME"_s, dir_.filePath(u"home"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, dir_.filePath(u"home/.config"_s));
        environment.insert(u"PERUNOA_TEST_CONSOLE_MESSAGES"_s, u"1"_s);
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(dir_.path());
        process->start(program, arguments);
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // Starts a copy that is to be the running one and waits until it holds the lock.
    QProcess& StartFirst(const QString& program)
    {
        QProcess& process = Start(program);
        const QString lock = QDir(RuntimeFolder()).filePath(InstanceNameOf(program) + u".lock"_s);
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
};

QString Err(QProcess& process)
{
    return QString::fromUtf8(process.readAllStandardError());
}

// Waits for a copy to end and returns its exit code, or -1 when it did not end by itself.
int Finish(QProcess& process)
{
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit)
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

} // namespace

class InstanceGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void guard_secondOfOneNameIsRefusedAndAsksTheFirst();
    void guard_otherNamesDoNotSeeEachOther();
    void guard_aFolderItCannotUseDoesNotStopTheProgram();
    void program_secondCopySaysSoAndBringsTheFirstForward();
    void program_copiesByNameNotByFolder();
    void program_aCrashedCopyDoesNotStopTheNext();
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
        QVERIFY(second.AskRunningCopyToComeForward());
    }
    QVERIFY(asked.wait(5000));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(first.LockPath(), dir.filePath(u"perunoa.lock"_s));
}

void InstanceGuardTest::guard_otherNamesDoNotSeeEachOther()
{
    QTemporaryDir dir;
    InstanceGuard first(u"perunoa"_s, dir.path());
    InstanceGuard other(u"perunoa2"_s, dir.path());
    QVERIFY(first.Acquire());
    QVERIFY(other.Acquire());
    InstanceGuard nobody(u"perunoa3"_s, dir.path());
    QVERIFY(!nobody.AskRunningCopyToComeForward(200));
}

void InstanceGuardTest::guard_aFolderItCannotUseDoesNotStopTheProgram()
{
    QTemporaryDir dir;
    InstanceGuard guard(u"perunoa"_s, dir.filePath(u"missing/folder"_s));
    QVERIFY(guard.Acquire());
}

void InstanceGuardTest::program_secondCopySaysSoAndBringsTheFirstForward()
{
    Desk desk;
    const QString program = desk.CopyProgram(u"app/perunoa"_s);
    QProcess& first = desk.StartFirst(program);
    QVERIFY(first.state() == QProcess::Running);
    const QStringList filesBefore = desk.Files(u"app"_s);

    // A file named on the second copy's command line is not passed on.
    QProcess& second = desk.Start(program, {u"export.xml"_s});
    QCOMPARE(Finish(second), 0);
    QCOMPARE(Err(second), u"既に起動されています。\n"_s);
    QString said;
    QVERIFY2(WaitForLine(first, u"come-forward requested"_s, said), qPrintable(said));
    QVERIFY2(!said.contains(u"export.xml"_s), qPrintable(said));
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

QTEST_GUILESS_MAIN(InstanceGuardTest)
#include "InstanceGuardTest.moc"
