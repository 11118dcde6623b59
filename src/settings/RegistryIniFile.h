#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace mottel {

// The per-user registry of this platform: a key such as Software\Ketlow\Mottel is one INI file,
// <configuration folder>/Ketlow/Mottel.ini, whose sections are the key's subkeys and whose
// "Name=Value" lines are its string values. Names compare without regard to case, as registry
// names do. Writes are kept in memory and reach the disk together in UpdateFile, through a
// temporary file renamed over the old one only when every byte of it was written.
class TRegistryIniFile {
public:
    // Reads the key's file, if there is one. Throws ERegistryException when it exists but
    // cannot be read or is not a settings file: going on with defaults would later write them
    // over the stored values.
    explicit TRegistryIniFile(const QString& keyPath);

    // The stored text, or nothing when the section or the value does not exist.
    std::optional<QString> ReadString(const QString& section, const QString& name) const;
    // Throws ERegistryException for a name or text that a line of the file cannot hold.
    void WriteString(const QString& section, const QString& name, const QString& value);
    // Writes every section at once; throws ERegistryException when the file cannot be written,
    // leaving the old file as it was and no temporary file behind.
    void UpdateFile();

    const QString& FileName() const { return fileName_; }

    // The file that stands for a key: its path below "Software\", with ".ini" added, in the
    // user's configuration folder (XDG_CONFIG_HOME, else ~/.config).
    static QString FileNameOfKey(const QString& keyPath);

private:
    struct TSection {
        QString Name;
        std::vector<std::pair<QString, QString>> Values;
    };

    void Parse(const QByteArray& contents);
    TSection* FindSection(const QString& name);
    const TSection* FindSection(const QString& name) const;
    // The section of that name, added at the end when there is none yet.
    TSection& SectionNamed(const QString& name);
    // Replaces the value of that name, or adds it at the end of the section.
    static void SetValue(TSection& section, const QString& name, const QString& value);
    QByteArray Contents() const;

    QString fileName_;
    std::vector<TSection> sections_;
};

} // namespace mottel
