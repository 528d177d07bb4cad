#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes over the start of the file at path in place, without changing its size, and puts
// its access and modification times back, as an editor followed by `touch -r` would: only the
// file's change time tells. Written again, a moment later, until the change time has moved past
// the one the file had (the system's clock for it is coarse). False when any step fails.
bool EditQuietly(const QString& path, const QByteArray& bytes);
