#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace settings {

// A whole INI file held in memory, in the form earlier copies of the program read and wrote:
// "[SECTION]" lines open sections, "Key=Value" lines are entries, section and key names compare
// without regard to case. Blanks and control characters around a line, around "=" and around a
// section name do not count. Comment lines (";"), empty lines, lines without "=" and lines before
// the first section are not kept; of two entries with the same key the first counts. Sections keep
// the order in which they first appear, keys within a section likewise, new ones going last.
class IniFile
{
public:
    // Reads the file's text (UTF-8; a byte-order mark is skipped). A line that is not valid UTF-8 is
    // left out, so bytes that are no INI at all give an empty file; reading never fails.
    static IniFile Parse(QByteArrayView bytes);
    // The file as written back: one empty line after each section, CR LF line ends, UTF-8.
    QByteArray ToBytes() const;

    // Section names in their order, spelled as first seen.
    QStringList Sections() const;
    bool HasSection(const QString& section) const;

    // The value of the key, or nothing when the section or the key is missing.
    std::optional<QString> ReadString(const QString& section, const QString& key) const;
    // The value as a whole number: decimal with an optional sign, or hexadecimal after "0x". A value
    // of any other form, or outside the range of int, counts as missing.
    std::optional<int> ReadInteger(const QString& section, const QString& key) const;
    // An integer value read as true when it is not 0; missing as ReadInteger.
    std::optional<bool> ReadBool(const QString& section, const QString& key) const;

    // Sets the key, adding the section at the end and the key at the end of its section when they
    // are new; an existing key keeps its place and spelling. A value that cannot stand on one line
    // (it holds a CR or LF) is not written: the key is removed instead and false returned. Blanks at
    // either end of a value are written but, by the rules above, not read back.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    // Writes "1" or "0".
    void WriteBool(const QString& section, const QString& key, bool value);

    void EraseKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

    // What the INI rules strip from both ends of names and values: blanks and control characters.
    static QString Trimmed(QStringView text);

private:
    struct Entry
    {
        QString Key;
        QString Value;
    };
    struct Section
    {
        QString Name;
        std::vector<Entry> Entries;
    };

    const Section* FindSection(const QString& name) const;
    Section& SectionForWriting(const QString& name);

    std::vector<Section> sections_;
};

} // namespace settings
