#pragma once

// Running a publisher's check to its end in a test.

#include "Publish.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <utility>

namespace testsupport {

// What Publisher::Check found; a failure when it has not finished within timeoutMs.
inline std::pair<publish::SiteCheck, publish::PublishPlan> CheckSite(const publish::PublishOptions& options,
                                                                     int timeoutMs)
{
    std::pair<publish::SiteCheck, publish::PublishPlan> result;
    publish::Publisher publisher;
    QEventLoop loop;
    QObject::connect(&publisher, &publish::Publisher::CheckFinished,
                     [&](const publish::SiteCheck& site, const publish::PublishPlan& plan) {
                         result = {site, plan};
                         loop.quit();
                     });
    publisher.Check(options);
    QTimer::singleShot(timeoutMs, &loop, [&] {
        ADD_FAILURE() << "the check did not finish";
        loop.quit();
    });
    loop.exec();
    return result;
}

} // namespace testsupport
