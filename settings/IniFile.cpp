/*
 * Holds an INI file as a list of sections with their entries, filled from bytes and turned back
 * into bytes. Parse splits the bytes into lines, decodes each line by itself and files the entries
 * under the section opened last. Typed reads are layered: ReadBool uses ReadInteger, which uses
 * ReadString. Parse and WriteString both get their section from SectionForWriting, so a name
 * occurs only once in sections_, whatever its case. Pointers and references to a section point
 * into that vector and must not be kept across a change to it.
 */
#include "IniFile.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace settings {

using namespace Qt::Literals::StringLiterals;

namespace {

// The one rule for comparing section and key names: "State" and "state" are the same.
bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits at CR LF, lone LF and lone CR, as the program's own text lists always did.
std::vector<QByteArrayView> SplitLines(QByteArrayView bytes)
{
    // The views point into the caller's bytes, which must outlive the list.
    std::vector<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.push_back(bytes.sliced(start, i - start));
        // CR LF is one line end: without this step it would add an empty line after each line.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Keeps a last line that has no line end. A line end at the very end adds no further line.
    if (start < bytes.size())
        lines.push_back(bytes.sliced(start));
    return lines;
}

std::optional<QString> DecodeLine(QByteArrayView line)
{
    // Stateless makes a character cut off at the end of the line an error. ConvertInitialBom keeps
    // a byte-order mark as a character, since each line is decoded as a text of its own and would
    // otherwise lose one at its start.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // Assigning to a QString is what runs the decoding, so hasError means something only after
    // this line.
    QString text = decoder.decode(line);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<int> ParseInteger(const QString& text)
{
    bool ok = false;
    qlonglong value = 0;
    // A bare "0x" goes to the decimal branch and fails there on the x.
    if (text.size() > 2 && text.startsWith(u"0x"_s, Qt::CaseInsensitive)) {
        const QStringView digits = QStringView(text).sliced(2);
        // The digits are checked by hand because toLongLong also takes signs and a prefix of its
        // own; "0x-1" and "0x0x10" are refused this way.
        const bool allHex = std::all_of(digits.begin(), digits.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        });
        if (allHex)
            value = digits.toLongLong(&ok, 16);
    } else {
        // The sign is skipped for the check only; the conversion below reads the text with its
        // sign. "-0x10" fails here because of the x.
        const QStringView digits =
            text.startsWith(u'-') || text.startsWith(u'+') ? QStringView(text).sliced(1) : QStringView(text);
        const bool allDecimal = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(),
                                                                 [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (allDecimal)
            value = QStringView(text).toLongLong(&ok, 10);
    }
    // Numbers too large for 64 bits leave ok false, the rest are held to the range of int:
    // 0xFFFFFFFF is 4294967295 and so counts as missing.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

QString IniFile::Trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Everything up to U+0020 is stripped, tabs included, but wider Unicode blanks such as U+3000
    // stay. Text made only of blanks gives an empty string.
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.sliced(begin, end - begin).toString();
}

IniFile IniFile::Parse(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    IniFile file;
    // Points into the vector inside file. Only a section line can make that vector grow, and the
    // same line sets the pointer anew.
    Section* current = nullptr;
    for (QByteArrayView rawLine : SplitLines(bytes)) {
        const std::optional<QString> decoded = DecodeLine(rawLine);
        if (!decoded)
            continue;
        const QString line = Trimmed(*decoded);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // Tested before the search for "=", so "[a=b]" opens a section named "a=b". A name seen
        // before leads back to its first section, and the entries of both blocks are joined.
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            current = &file.SectionForWriting(Trimmed(QStringView(line).sliced(1, line.size() - 2)));
            continue;
        }
        // The first "=" divides the line: "Key=a=b" has the value "a=b".
        const qsizetype equals = line.indexOf(u'=');
        if (!current || equals < 0)
            continue;
        const QString key = Trimmed(QStringView(line).first(equals));
        if (key.isEmpty())
            continue;
        const bool known = std::any_of(current->Entries.begin(), current->Entries.end(),
                                       [&key](const Entry& entry) { return SameName(entry.Key, key); });
        if (!known)
            current->Entries.push_back({key, Trimmed(QStringView(line).sliced(equals + 1))});
    }
    return file;
}

QByteArray IniFile::ToBytes() const
{
    QString text;
    // A section without entries is written too, so it survives reading and writing.
    for (const Section& section : sections_) {
        text += u'[' + section.Name + u"]\r\n"_s;
        for (const Entry& entry : section.Entries)
            text += entry.Key + u'=' + entry.Value + u"\r\n"_s;
        text += u"\r\n"_s;
    }
    return text.toUtf8();
}

QStringList IniFile::Sections() const
{
    QStringList names;
    for (const Section& section : sections_)
        names << section.Name;
    return names;
}

bool IniFile::HasSection(const QString& section) const
{
    return FindSection(section) != nullptr;
}

std::optional<QString> IniFile::ReadString(const QString& section, const QString& key) const
{
    const Section* found = FindSection(section);
    if (!found)
        return std::nullopt;
    // An entry "Key=" gives an empty string, which callers can tell from the missing key that
    // gives nothing.
    for (const Entry& entry : found->Entries) {
        if (SameName(entry.Key, key))
            return entry.Value;
    }
    return std::nullopt;
}

std::optional<int> IniFile::ReadInteger(const QString& section, const QString& key) const
{
    const std::optional<QString> value = ReadString(section, key);
    return value ? ParseInteger(*value) : std::nullopt;
}

std::optional<bool> IniFile::ReadBool(const QString& section, const QString& key) const
{
    // Words such as "true" are no integers and count as missing; -1 and 0x10 read as true.
    const std::optional<int> value = ReadInteger(section, key);
    return value ? std::optional<bool>(*value != 0) : std::nullopt;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    // A line break would make Parse see the rest of the value as another line. The check comes
    // before SectionForWriting, so a refused value adds no section, and erasing the key keeps an
    // outdated value from staying behind.
    if (value.contains(u'\r') || value.contains(u'\n')) {
        EraseKey(section, key);
        return false;
    }
    Section& target = SectionForWriting(section);
    for (Entry& entry : target.Entries) {
        if (SameName(entry.Key, key)) {
            entry.Value = value;
            return true;
        }
    }
    target.Entries.push_back({key, value});
    return true;
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    // The result can be ignored, as the text of a number holds no line break.
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? u"1"_s : u"0"_s);
}

void IniFile::EraseKey(const QString& section, const QString& key)
{
    // Stopping at the first match is enough because section names are unique. A section that loses
    // its last entry stays.
    for (Section& candidate : sections_) {
        if (SameName(candidate.Name, section)) {
            std::erase_if(candidate.Entries, [&key](const Entry& entry) { return SameName(entry.Key, key); });
            return;
        }
    }
}

void IniFile::EraseSection(const QString& section)
{
    std::erase_if(sections_, [&section](const Section& candidate) { return SameName(candidate.Name, section); });
}

// Gives null when there is no such section, and adds none, unlike SectionForWriting.
const IniFile::Section* IniFile::FindSection(const QString& name) const
{
    const auto found = std::find_if(sections_.begin(), sections_.end(),
                                    [&name](const Section& section) { return SameName(section.Name, name); });
    return found == sections_.end() ? nullptr : &*found;
}

IniFile::Section& IniFile::SectionForWriting(const QString& name)
{
    const auto found = std::find_if(sections_.begin(), sections_.end(),
                                    [&name](const Section& section) { return SameName(section.Name, name); });
    if (found != sections_.end())
        return *found;
    // Adding may move all sections in memory, so references handed out earlier are no longer valid
    // after this.
    sections_.push_back({name, {}});
    return sections_.back();
}

} // namespace settings
