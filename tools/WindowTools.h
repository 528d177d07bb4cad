#pragma once

#include <QString>

class TForm1;

// Measuring and picturing the window; both need a QApplication.

// Loads path in window, then converts it, and returns when the run has ended (with its pictures),
// the load failed, or giveUpMs milliseconds have passed (0: no limit).
void LoadAndConvert(TForm1& window, const QString& path, int giveUpMs = 0);

// Loads and converts path in the window and prints "window_total_ms=<n> max_block_ms=<n>": the time
// from the start of the load to the final status, and the longest stretch in which the event loop
// did not run. Then loads path in a new window, closes it while the load is under way, and prints
// "close_during_load_max_block_ms=<n>": the longest block from the close until the window has
// closed, then "first_paint_ms=<n> peak_rss_mib=<n>": when the preview first showed rows, counted
// from the start of the load, and the process's peak memory after the load and the run. Last, in a
// third window, loads, checks, converts and saves path and prints
// "step_max_block_ms load=<n> check=<n> convert=<n> save=<n>": the longest block of each step.
// Returns the process exit code (1 when the file could not be converted or saved).
int RunWindowBenchmark(const QString& path);

// Only loads path in the window and prints "open_ms=<n> first_paint_ms=<n> max_block_ms=<n>
// peak_rss_mib=<n>": the time until the load has finished, until the preview first showed rows,
// the longest block of the event loop, and the process's peak memory.
int RunOpenBenchmark(const QString& path);

// Only loads and converts path in one window and prints "window_total_ms=<n> max_block_ms=<n>
// first_paint_ms=<n> peak_rss_mib=<n>": the time from the start of the load to the end of the run,
// the longest block of the event loop meanwhile, when the preview first showed rows, and the
// process's peak memory.
int RunConvertBenchmark(const QString& path);

// Shows the WordPress publishing dialog filled in as a user would (the password masked) and saves
// a picture of it to out (PNG), for the help page and the README. Returns the process exit code.
int SavePublishScreenshot(const QString& out);

// Shows the About box as an installed copy does and saves a picture of it to out (PNG), for the
// help page. Returns the process exit code.
int SaveAboutScreenshot(const QString& out);

// Converts a small export in the window with its pictures fetched from a server on 127.0.0.1 that
// has only some of them, opens the run's log (変換の記録) and saves a picture of it to out (PNG),
// for the help page. Returns the process exit code.
int SavePictureLogScreenshot(const QString& out);

// Opens the window, loads and converts path, and saves a picture of the window to out (PNG).
// Returns the process exit code.
int SaveWindowScreenshot(const QString& path, const QString& out);
