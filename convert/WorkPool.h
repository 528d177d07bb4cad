#pragma once

class QThreadPool;

namespace convert {

// The pool the program's own background work runs on, as many threads as the machine has cores.
// It is not Qt's global pool: Qt paints large areas with that one, and a window must never wait
// for its painting behind a long conversion.
QThreadPool& WorkPool();

} // namespace convert
