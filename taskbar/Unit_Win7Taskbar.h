#pragma once

#include <QtGlobal>

// Progress on the program's button in the task bar or dock. Desktops that draw it (KDE Plasma,
// the Ubuntu dock, Dash to Dock) listen for the launcher-entry signal on the session bus, keyed by
// the program's desktop file; elsewhere nobody listens and nothing shows. Without a session bus
// every call quietly does nothing and returns false. Call these from one thread (the window's).

// Connects to the session bus. True when it is reachable (at once when it was before).
bool InitTaskbarProgress();

// Whether InitTaskbarProgress succeeded.
bool TaskbarProgressAvailable();

// Switches the progress display: 2 normal; 1 indeterminate, 3 error and 4 paused show as the
// progress as it stands (the signal has no such kinds); any other kind hides it. True when the
// signal was sent.
bool SetTaskbarProgressState(int kind);

// Shows completed of total (completed at or beyond total shows full, so 0 of 0 is full) and makes
// the progress visible. True when the signal was sent.
bool SetTaskbarProgressValue(quint64 completed, quint64 total);

// The desktop file the signals name and the object path they come from.
inline constexpr char TaskbarApplicationUri[] = "application://perunoa.desktop";
inline constexpr char TaskbarObjectPath[] = "/jp/example/perunoa/LauncherEntry";
