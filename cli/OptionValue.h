#pragma once

// The value of a command-line option, written "--name=value" or "--name value".

#include <QString>
#include <QStringList>

#include <optional>

namespace cli {

struct OptionArgument
{
    QString Name;                 // "--name"; the whole argument when it holds no "="
    std::optional<QString> Value; // what follows "=", when the argument holds one
};

inline OptionArgument SplitOptionArgument(const QString& argument)
{
    if (const qsizetype equals = argument.indexOf(u'='); equals > 0 && argument.startsWith(u"--"))
        return {argument.left(equals), argument.mid(equals + 1)};
    return {argument, std::nullopt};
}

// The option's value: the one after "=", or else the next argument (index then points at it). Nothing,
// with problem set (Japanese), when the arguments end first.
inline std::optional<QString> TakeOptionValue(const QStringList& arguments, qsizetype& index,
                                              const OptionArgument& option, QString& problem)
{
    if (option.Value)
        return option.Value;
    if (index + 1 >= arguments.size()) {
        problem = QStringLiteral("%1 の後に値を指定してください。").arg(option.Name);
        return std::nullopt;
    }
    return arguments[++index];
}

} // namespace cli
