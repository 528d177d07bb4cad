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
void ServeLaterCopies(InstanceGuard& guard, TForm1& window);
