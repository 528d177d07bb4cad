#pragma once

#include "Dialogs.h"

#include "Publish.h"

#include <QString>
#include <QUrl>

#include <optional>

// What the window says and decides around publishing into WordPress, without the window: the
// site's address as typed, the question after the site was checked, the status bar's progress and
// the words at the end. The run itself is WindowWork's (WindowWork::PublishToSite).

// The site's address as the user typed it: blanks around it dropped, "https://" put in front of
// an address without a scheme, and a "/" at the end of the path. Nothing when it is no http or
// https address with a host (or carries a user or password of its own).
std::optional<QUrl> ReadSiteAddress(const QString& typed);

// What the window says about an address ReadSiteAddress refused.
QString SiteAddressAdvice();

// What the window says about the dialog's answers when it cannot use them (an address that is no
// site: SiteAddressAdvice; no user or no password); empty when they will do.
QString PublishAnswersProblem(const PublishAnswers& answers);

// The options of a run from the dialog's answers (the site already read by ReadSiteAddress) for
// the export at exportPath. pictures: the picture settings of a picture run, or nothing for none.
publish::PublishOptions PublishOptionsFor(const PublishAnswers& answers, const QUrl& site, const QString& exportPath,
                                          std::optional<convert::RetrievalOptions> pictures,
                                          const QDateTime& conversionTime, const QDateTime& undatedTime);

// The message when the site cannot take the posts (site.Problem set): what went wrong and what to
// do, and that nothing was created.
QString SiteRefusedMessage(const publish::SiteCheck& site);

// The question asked once the site has been checked: what was found (the user, the rights, the
// largest upload, the time zone), what would be created and what an earlier run created already,
// the warning of a plain-http site, then whether to go on.
QString SiteCheckQuestion(const publish::SiteCheck& site, const publish::PublishPlan& plan, bool draft);

// The status bar during a run: the posts and pictures done and the time left once it is known.
QString PublishProgressText(const publish::PublishProgress& progress);

// The status bar at the end of a run.
QString PublishEndStatus(const publish::PublishSummary& summary);
