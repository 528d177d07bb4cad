/*
 * Turns the argument list into one CommandLine that says what to do and with which files, or why
 * it cannot be done. ParseArguments first walks the list from left to right, offering options it
 * does not know itself to the check, picture and publish groups in turn, and then checks how the
 * options fit together. The first problem found ends the work and is kept as the message.
 * ParseCommandLine wraps this, so that a line with a problem comes out as a usage error.
 */
#include "CommandLine.h"

namespace cli {

using namespace Qt::Literals::StringLiterals;

namespace {

// Each return leaves either a message in Problem or a finished request. Help and version return at
// once, so nothing after them is looked at, while a mistake before them is still reported.
CommandLine ParseArguments(const QStringList& arguments)
{
    CommandLine line;
    QStringList inputs;
    bool outputGiven = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A lone "-" counts as an input, not an option. After "--" everything does, so "--
        // -old.xml" can name a file that begins with a dash.
        if (optionsEnded || argument == u"-" || !argument.startsWith(u'-')) {
            inputs.append(argument);
        } else if (argument == u"--") {
            optionsEnded = true;
        } else if (argument == u"--help" || argument == u"-h") {
            line.Request = CommandLine::Action::ShowHelp;
            return line;
        } else if (argument == u"--version") {
            line.Request = CommandLine::Action::ShowVersion;
            return line;
        } else if (argument == u"-q" || argument == u"--quiet") {
            line.Quiet = true;
        } else if (argument == u"-o" || argument == u"--output" || argument.startsWith(u"--output=")) {
            const bool valueAttached = argument.startsWith(u"--output=");
            // A second output is refused in either spelling, and that test comes first to pick its
            // message. The other case is -o or --output as the last argument, where arguments[++i]
            // would run past the end.
            if (outputGiven || (!valueAttached && i + 1 >= arguments.size())) {
                line.Problem = outputGiven ? u"出力先は一つだけ指定できます。"_s
                                           : u"%1 の後に出力ファイルを指定してください。"_s.arg(argument);
                return line;
            }
            // "--output=" is 9 characters long, so "--output=a.txt" gives "a.txt". The separate
            // form takes the next argument whatever it looks like, which is how "-o -" gets
            // through.
            line.OutputPath = valueAttached ? argument.mid(9) : arguments[++i];
            outputGiven = true;
            // Reached by "--output=" with nothing after it, or by an empty argument after -o.
            if (line.OutputPath.isEmpty()) {
                line.Problem = u"出力ファイルの名前が空です（標準出力は - で指定します）。"_s;
                return line;
            }
        } else if (TakeCheckOption(arguments, i, line) ||
                   TakePictureOption(arguments, i, line.Pictures, line.Problem) ||
                   TakePublishOption(arguments, i, line.Publish, line.Problem)) {
            // The group that took the argument has already moved i past its value. Stopping here
            // keeps its message from being replaced by that of a later option.
            if (!line.Problem.isEmpty())
                return line;
        } else {
            line.Problem = u"不明なオプションです: %1"_s.arg(argument);
            return line;
        }
    }
    // Counted only after the loop, because inputs may stand before, between or after the options.
    if (inputs.size() != 1) {
        line.Problem = inputs.isEmpty() ? u"変換するエクスポートファイルを一つ指定してください。"_s
                                        : u"エクスポートファイルは一つだけ指定できます。"_s;
        return line;
    }
    // Kept aside because Request is set to Convert below; only a check or a verify is then put
    // back.
    const CommandLine::Action asked = line.Request;
    if (line.Problem = CheckPictureOptions(line.Pictures, asked == CommandLine::Action::Check); !line.Problem.isEmpty())
        return line;
    line.Request = CommandLine::Action::Convert;
    line.InputPath = inputs.first();
    if (asked == CommandLine::Action::Check || asked == CommandLine::Action::Verify)
        line.Request = asked;
    // Handed the whole line, so Request and InputPath have to be filled in first.
    if (line.Problem = FinishPublishOptions(line, outputGiven); !line.Problem.isEmpty())
        return line;
    FinishCheckOptions(line, outputGiven);
    // From here on each step runs only while Problem is empty. Without the guard, this assignment
    // would wipe out a message left by FinishCheckOptions.
    if (line.Problem.isEmpty())
        line.Problem = ReadPublishFiles(line);
    if (line.Problem.isEmpty() && line.Pictures.Enabled && line.Request == CommandLine::Action::Verify)
        line.Problem = u"画像の取り戻しは変換と --check のときだけ指定できます。"_s;
    // Rewriting needs a named output file; an empty path and "-" both mean standard output.
    if (line.Problem.isEmpty() && !line.Pictures.RewriteBase.isEmpty() &&
        (line.OutputPath.isEmpty() || line.OutputPath == u"-"))
        line.Problem = u"--rewrite-pictures には -o で書き換える出力ファイルを指定してください。"_s;
    return line;
}

} // namespace

// The only place that sets UsageError, so callers can go by Request alone: "--check a.xml b.xml"
// has asked for a check by the time the second input is found to be one too many.
CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine line = ParseArguments(arguments);
    if (!line.Problem.isEmpty()) // whatever the options asked for before the problem was found
        line.Request = CommandLine::Action::UsageError;
    return line;
}

QString UsageText()
{
    // The adjacent literals join into one string before _s applies. The options listed here are
    // kept by hand, so a change in ParseArguments or TakeCheckOption needs one here too; the
    // picture and publish groups supply their own text.
    return u"使い方: perunoa-convert EXPORT.xml [-o OUT.txt] [--target wordpress [--undated-time TIME]]\n"
           "       perunoa-convert - [-o OUT.txt]      (エクスポートを標準入力から読む)\n"
           "       perunoa-convert --check EXPORT.xml [--target wordpress] [--format json] [--pictures DIR]\n"
           "       perunoa-convert --verify IMPORT.txt [--target wordpress] [--format json]\n"
           "       perunoa-convert EXPORT.xml --publish SITE --user NAME [--password-file FILE] [--pictures DIR ...]\n"
           "       perunoa-convert --check EXPORT.xml --publish SITE --user NAME [--password-file FILE] [--format "
           "json]\n"
           "\n"
           "ブログのエクスポートファイル (XML) を Movable Type のインポート形式に変換します。\n"
           "出力は UTF-8、改行は LF です。\n"
           "\n"
           "  -o, --output FILE  FILE に書き出す (省略時または - のときは標準出力)\n"
           "  -q, --quiet        終わりの集計と進み具合を表示しない\n"
           "      --target wordpress\n"
           "                     WordPress のインポーターも全体を読める形で書き出す / その規則で調べる\n"
           "      --target movabletype\n"
           "                     Movable Type 向けの形式 (既定)\n"
           "      --undated-time \"YYYY-MM-DD HH:MM:SS\"\n"
           "                     --target wordpress で、日時が読めない記事をこの日時から 1 秒ずつずらして書き出す\n"
           "                     (省略時は前の記事の 1 秒後など、どの時間帯のサイトでも予約投稿にならない日時)\n"
           "      --check        変換すると何が起きるかを報告する (何も書き出さない)\n"
           "      --verify       インポートファイルが最後まで読まれるかを記事ごとに調べる\n"
           "      --format json  --check / --verify の報告を JSON で出す\n"
           "      --split-entries N\n"
           "                     記事 N 件ずつ OUT-001.txt, OUT-002.txt, ... に分けて書き出す (-o が必要)\n"
           "      --split-size SIZE\n"
           "                     一つのファイルを SIZE (例 2M, 500K) までにして分けて書き出す (記事は切らない)\n"
           "  -h, --help         この説明を表示する\n"
           "      --version      バージョンを表示する\n"_s +
           PictureUsageText() + PublishUsageText() +
           u"\n"
           "終了コード: 0 完了 / 1 使い方の誤り / 2 入力の誤り (--check: 変換が止まる、--verify: 問題あり)\n"
           "            / 3 出力できない / 4 画像が揃わない (--strict) / 130 Ctrl+C で止めた\n"
           "            / 5 投稿されなかった記事か画像がある (--publish) / 6 サイトに投稿できない・続けられない\n"
           "            / 143 SIGTERM で止めた\n"_s;
}

} // namespace cli
