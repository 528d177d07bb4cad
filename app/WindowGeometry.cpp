/*
 * Translates between a Qt widget's geometry and state flags and the numeric placement kept in the
 * settings. Reading and applying use the same State numbers: 0 normal, 1 minimized, 2 maximized.
 */
#include "WindowGeometry.h"

#include <QWidget>

using settings::PlacementRestoresMaximized;
using settings::WindowPlacement;

WindowPlacement PlacementOf(const QWidget& window)
{
    WindowPlacement placement;
    const Qt::WindowStates states = window.windowState();
    const bool minimized = states.testFlag(Qt::WindowMinimized);
    const bool maximized = states.testFlag(Qt::WindowMaximized) || states.testFlag(Qt::WindowFullScreen);
    placement.State = minimized ? 1 : maximized ? 2 : 0;
    placement.ShowCmd = minimized ? 2 : maximized ? 3 : 1;
    // Minimized hides maximized in State, so the flag carries it: a maximized window then
    // minimized gives State 1, ShowCmd 2 and this flag.
    placement.Flags = minimized && maximized ? PlacementRestoresMaximized : 0;
    if (maximized && !minimized) {
        placement.MaxX = window.geometry().left();
        placement.MaxY = window.geometry().top();
    }
    QRect normal = window.normalGeometry();
    if (!normal.isValid())
        normal = window.geometry();
    placement.Left = normal.left();
    placement.Top = normal.top();
    // One past the last column: left 100 and width 800 give 900, where QRect::right() would give
    // 899.
    placement.Right = normal.left() + normal.width();
    placement.Bottom = normal.top() + normal.height();
    return placement;
}

void ApplyPlacement(QWidget& window, const WindowPlacement& placement)
{
    window.setGeometry(placement.Rect());
    Qt::WindowStates states = window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (placement.State == 2 || (placement.State == 1 && (placement.Flags & PlacementRestoresMaximized)))
        states |= Qt::WindowMaximized;
    if (placement.State == 1)
        states |= Qt::WindowMinimized;
    window.setWindowState(states);
}
