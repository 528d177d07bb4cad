#include "WorkPool.h"

#include <QThreadPool>

namespace convert {

QThreadPool& WorkPool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace convert
