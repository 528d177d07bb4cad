#pragma once

#include "ProgramSettings.h"

class QWidget;

// The placement of a top-level window as the settings file keeps it.
settings::WindowPlacement PlacementOf(const QWidget& window);
// Sizes and places a window that is not yet shown, and sets the state it will show in.
void ApplyPlacement(QWidget& window, const settings::WindowPlacement& placement);
