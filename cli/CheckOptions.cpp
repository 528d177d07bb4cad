// The options of the report modes (--check, --verify), of the record form (--target, --undated-time)
// and of split output files (--split-entries, --split-size).

#include "CommandLine.h"

namespace cli {

using namespace Qt::Literals::StringLiterals;

namespace {

// The value of an option given as "--name value" or "--name=value"; empty when it is missing.
QString OptionValue(const QStringList& arguments, qsizetype& i, QStringView name, bool& present)
{
    // The reference stays on the option itself even after i has moved on to its value.
    const QString& argument = arguments[i];
    present = true;
    // The size test comes before the index, so a bare name is never read past its end.
    // "--format=json" with the 8-character name "--format" has '=' at index 8 and gives "json".
    if (argument.startsWith(name) && argument.size() > name.size() && argument[name.size()] == u'=')
        return argument.mid(name.size() + 1);
    // Neither spelling matches, as with "--targets" for "--target": i stays put, so the next
    // option can be tried on the same argument.
    if (argument != name) {
        present = false;
        return {};
    }
    // Moving i on to the value lets the parser's loop step past both. A name that ends the list
    // gives an empty value with present still true, leaving the refusal to the caller.
    return i + 1 < arguments.size() ? arguments[++i] : QString();
}

} // namespace

// True means the argument belonged to this group, even when its value was refused; the caller
// learns of that from line.Problem. On false, i and line are unchanged.
bool TakeCheckOption(const QStringList& arguments, qsizetype& i, CommandLine& line)
{
    const QString& argument = arguments[i];
    if (argument == u"--check" || argument == u"--verify") {
        const auto mode = argument == u"--check" ? CommandLine::Action::Check : CommandLine::Action::Verify;
        // The mode already stored decides, so the order of the two does not matter, and a mode
        // given twice is refused as well.
        if (line.Request == CommandLine::Action::Check || line.Request == CommandLine::Action::Verify)
            line.Problem = u"--check と --verify は一緒に使えません。"_s;
        line.Request = mode;
        return true;
    }
    bool present = false;
    if (const QString target = OptionValue(arguments, i, u"--target", present); present) {
        line.TargetGiven = true;
        if (target == u"wordpress")
            line.Form = convert::RecordForm::WordPress;
        else if (target == u"movabletype")
            line.Form = convert::RecordForm::MovableType;
        else
            line.Problem = u"--target には wordpress か movabletype を指定してください。"_s;
        return true;
    }
    if (const QString entries = OptionValue(arguments, i, u"--split-entries", present); present) {
        bool ok = false;
        line.Split.Entries = entries.toInt(&ok);
        // Text that is no number or does not fit an int clears ok; "0" and "-5" parse but are
        // refused by the range.
        if (!ok || line.Split.Entries <= 0)
            line.Problem = u"--split-entries には 1 以上の記事の数を指定してください。"_s;
        return true;
    }
    if (const QString size = OptionValue(arguments, i, u"--split-size", present); present) {
        line.Split.Bytes = convert::ParseSplitSize(size);
        if (line.Split.Bytes <= 0)
            line.Problem = u"--split-size には 2M、500K のような大きさを指定してください。"_s;
        return true;
    }
    if (const QString time = OptionValue(arguments, i, u"--undated-time", present); present) {
        line.UndatedTime = convert::ParseUndatedTime(time);
        // An invalid time stops the parse here, so FinishCheckOptions can later take a valid
        // UndatedTime as the sign that the option was given.
        if (!line.UndatedTime.isValid())
            line.Problem = u"--undated-time には「2008-07-20 14:30:00」のように年月日と時刻を指定してください。"_s;
        return true;
    }
    if (const QString format = OptionValue(arguments, i, u"--format", present); present) {
        if (format == u"json" || format == u"text")
            line.Json = format == u"json";
        else
            line.Problem = u"--format には json か text を指定してください。"_s;
        return true;
    }
    return false;
}

// Checks rules that span several options, which can come in any order, so it runs after the whole
// list is read and Request is settled.
void FinishCheckOptions(CommandLine& line, bool outputGiven)
{
    const bool reporting = line.Request == CommandLine::Action::Check || line.Request == CommandLine::Action::Verify;
    // The first rule broken gives the message. Splitting needs a named output file: with "-o -" or
    // no -o at all there is no name to number the parts from.
    if (reporting && outputGiven)
        line.Problem = u"--check と --verify は何も書き出しません。-o は使えません。"_s;
    else if (line.Split.Active() && (reporting || !outputGiven || line.OutputPath == u"-"))
        line.Problem = u"--split-entries と --split-size は、-o でファイルに書き出すときに使います。"_s;
    else if (!reporting && line.Json)
        line.Problem = u"--format は --check か --verify と一緒に使います。"_s;
    else if (line.UndatedTime.isValid() &&
             (line.Form != convert::RecordForm::WordPress || line.Request == CommandLine::Action::Verify))
        line.Problem = u"--undated-time は --target wordpress で変換するときか --check のときに使います。"_s;
}

} // namespace cli
