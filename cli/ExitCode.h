#pragma once

// Every exit status of perunoa-convert, in one place: --help lists them.

namespace cli {

enum ExitCode : int
{
    Done = 0,
    UsageError = 1,
    InputError = 2,      // the export cannot be read; --check: the conversion would stop; --verify: a problem
    OutputError = 3,     // the records, a report or a state file cannot be written
    PicturesMissing = 4, // --strict: not every picture arrived
    NotAllPublished = 5, // --publish: some posts or pictures did not arrive (the summary lists them)
    PublishStopped = 6,  // --publish: the run could not start or had to stop (sign-in, rights, REST API, state file)
    Interrupted = 130,   // Ctrl+C (SIGINT)
    Terminated = 143,    // SIGTERM
};

} // namespace cli
