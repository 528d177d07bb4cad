#pragma once

// Publishing from perunoa-convert: --publish SITE and what goes with it, --check --publish, and the
// run itself with its progress, summary and exit status.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace cli {

struct CommandLine;

struct PublishLine
{
    bool Enabled = false; // --publish given
    QUrl Site;            // --publish SITE
    QString User;         // --user NAME
    // The application password: the first line of --password-file, or PERUNOA_WP_PASSWORD. Never
    // taken from an argument, never printed.
    QString Password;
    QString PasswordFile;         // --password-file FILE
    QString PasswordWarning;      // Japanese, ending in LF: the password file is readable by others
    QString StatePath;            // --state FILE; empty: beside the export
    bool Draft = false;           // --draft
    bool FeaturedImage = true;    // --no-featured-image clears it
    bool RecreateMissing = false; // --recreate-missing
    QString AuthorMapPath;        // --author-map FILE
    QHash<QString, QString> AuthorMap;
    int Jobs = 3;           // --publish-jobs N
    QString FirstDependent; // the first option given that needs --publish
};

// The environment variable the application password may come from.
inline constexpr char PasswordVariable[] = "PERUNOA_WP_PASSWORD";

// The most requests at once --publish-jobs takes.
inline constexpr int MaxPublishJobs = 8;

// Takes arguments[index] when it is a publishing option, with its value (index then points at the
// last argument taken). Returns false for any other argument. A bad value sets problem (Japanese).
bool TakePublishOption(const QStringList& arguments, qsizetype& index, PublishLine& publish, QString& problem);

// Once every argument is read: what is wrong with the publishing options and the others together
// (Japanese), or empty. Publishing dates entries as the WordPress form does.
QString FinishPublishOptions(CommandLine& line, bool outputGiven);

// Once the options go together: reads the password (--password-file or PERUNOA_WP_PASSWORD) and
// the author map. Returns the problem (Japanese), or empty.
QString ReadPublishFiles(CommandLine& line);

// Reads an author map: "export name<TAB>WordPress user" a line, "#" starts a comment line, blank
// lines are skipped. Returns the problem (Japanese, naming the line), or empty.
QString ReadAuthorMap(const QString& path, QHash<QString, QString>& map);

// The lines of --help about publishing.
QString PublishUsageText();

// --check --publish: signs in, prints what a run would do, creates nothing.
int RunPublishCheck(const CommandLine& line);

// --publish: publishes the export; progress and the summary on standard error.
int RunPublish(const CommandLine& line);

} // namespace cli
