#pragma once

#include <QString>

class InstanceGuard;
class TForm1;

// Tests of two running copies set PERUNOA_TEST_CONSOLE_MESSAGES: what would be a message box nobody
// can click, and the requests of later copies, go to standard error instead.
bool MessagesToConsole();
void SayOnConsole(const QString& text);

// What the running copy does for later copies while window lives: it comes forward when one asks
// and opens the file that copy was started with; once the window has closed it lets go of the guard,
// so that a new copy starts at once while this one still ends its work and frees its document.
// Requests are taken only once the window is shown (until then they wait unanswered), and the guard
// is let go of as soon as the window is hidden on its way out.
void ServeLaterCopies(InstanceGuard& guard, TForm1& window);

// How a later copy's hand-over ended.
enum class HandOver
{
    Taken,       // the running copy took the request
    NowRunning,  // the running copy ended meanwhile: this copy took the lock and is the running one
    NotAnswered, // the running copy did not take it in time
};

// What a later copy does: hands path (may be empty) to the running copy, asking again until it takes
// it, for up to timeoutMs. guard is this copy's, which found the lock taken.
HandOver HandToRunningCopy(InstanceGuard& guard, const QString& path, int timeoutMs = 60000);
