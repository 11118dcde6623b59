/*
 * Keeps a registry key's string values as an INI file in the user's configuration folder. The
 * constructor turns the key path into a file name, reads the file through readSettingsFile and
 * builds an ordered list of sections, each an ordered list of name/value pairs. ReadString and
 * WriteString work only on that list. UpdateFile renders the list with Contents and saves it
 * through QSaveFile, so nothing reaches the disk until it is called.
 */
#include "settings/RegistryIniFile.h"

#include "platform/Exceptions.h"
#include "platform/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mottel {

namespace {

// Settings files hold a few dozen lines; anything far larger is not one of ours.
constexpr qint64 MaxFileSize = 1 << 20;

std::string displayName(const QString& fileName)
{
    return QDir::toNativeSeparators(fileName).toStdString();
}

[[noreturn]] void throwUnreadable(const QString& fileName, const QString& reason)
{
    throw ERegistryException(Localized("設定ファイル " + displayName(fileName) + " を読めません: ",
                                       "Cannot read the settings file " + displayName(fileName) + ": ")
                             + reason.toStdString());
}

[[noreturn]] void throwUnwritable(const QString& fileName, const QString& reason)
{
    throw ERegistryException(Localized("設定ファイル " + displayName(fileName) + " に書き込めません: ",
                                       "Cannot write the settings file " + displayName(fileName) + ": ")
                             + reason.toStdString());
}

QString localized(const char* japanese, const char* english)
{
    return QString::fromStdString(Localized(japanese, english));
}

// The C library's text for an errno value, decoded from the local 8-bit encoding.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file's bytes, or nothing when there is no file. Only a regular file of at most maxSize
// bytes is read, whatever it claims to be: a device could go on for ever and a pipe could
// block the program, so neither is opened.
std::optional<QByteArray> readSettingsFile(const QString& fileName, qint64 maxSize)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat status {};
    // stat comes first so the type can be checked before anything is opened, which means a FIFO or
    // device is refused without being touched.
    if (::stat(path.constData(), &status) != 0) {
        // Nothing there, or a file where its folder should be (which a save reports).
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throwUnreadable(fileName, systemReason(errno));
    }
    const auto checkType = [&] {
        if (S_ISDIR(status.st_mode))
            throwUnreadable(fileName, localized("フォルダです", "it is a folder"));
        if (!S_ISREG(status.st_mode))
            throwUnreadable(fileName, localized("通常のファイルではありません", "it is not a regular file"));
    };
    checkType();
    // O_NONBLOCK keeps open from blocking if a FIFO took the file's place after the stat. O_NOCTTY
    // keeps a terminal from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor
    // out of child processes.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        throwUnreadable(fileName, systemReason(errno));
    QByteArray contents;
    int error = 0;
    // fstat describes the object actually opened, and the second checkType after close tests that
    // result, so a file swapped for something else after the first stat is still refused.
    if (::fstat(descriptor, &status) != 0) {
        error = errno;
    } else if (S_ISREG(status.st_mode)) {
        // One byte more than allowed tells a file that is too large, whatever its size said.
        contents.resize(maxSize + 1);
        qint64 got = 0;
        // Reads until end of file or until maxSize + 1 bytes are in. With the 1 MiB limit, a file
        // of exactly 1048576 bytes passes and one of 1048577 or more is too large. EINTR is
        // retried; any other failure keeps its errno for the message thrown after close.
        while (got < contents.size()) {
            const ssize_t n =
                ::read(descriptor, contents.data() + got, static_cast<std::size_t>(contents.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                error = errno;
            if (n <= 0)
                break;
            got += n;
        }
        contents.resize(got);
    }
    ::close(descriptor);
    checkType();
    if (error != 0)
        throwUnreadable(fileName, systemReason(error));
    if (contents.size() > maxSize)
        throwUnreadable(fileName, localized("大きすぎます", "it is too large"));
    return contents;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool fitsOnOneLine(const QString& text)
{
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
}

} // namespace

QString TRegistryIniFile::FileNameOfKey(const QString& keyPath)
{
    // Example: "software\A\B" becomes "A/B" after the separator swap and the case-insensitive
    // prefix strip, giving <folder>/A/B.ini. A key without that prefix keeps its whole path.
    QString relative = keyPath;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QLatin1String software("Software/");
    if (relative.startsWith(software, Qt::CaseInsensitive))
        relative = relative.mid(software.size());
    // The generic folder, not the application's own: the key names its maker and program
    // itself, so any of our programs that opens the key finds the same file.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(relative + QLatin1String(".ini"));
}

TRegistryIniFile::TRegistryIniFile(const QString& keyPath) : fileName_(FileNameOfKey(keyPath))
{
    // With no file there, the key starts empty; any other read failure throws from here.
    if (const std::optional<QByteArray> contents = readSettingsFile(fileName_, MaxFileSize))
        Parse(*contents);
}

void TRegistryIniFile::Parse(const QByteArray& contents)
{
    TSection* section = nullptr;
    // Lines split on LF only; trimming each decoded line also drops the CR of a CRLF ending and
    // any surrounding blanks.
    const QList<QByteArray> lines = contents.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString line = QString::fromUtf8(lines[index]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A repeated header names the section already made, so its later lines merge into it.
            // An emplace_back in SectionNamed can move earlier sections, but this pointer is
            // replaced at each header, the only place sections are added here.
            section = &SectionNamed(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!section || equals <= 0)
            throwUnreadable(fileName_,
                            localized("%1 行目が設定の形をしていません", "line %1 is not a setting").arg(index + 1));
        // A name repeated within a section overwrites the earlier value in its first position.
        SetValue(*section, line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
}

TRegistryIniFile::TSection* TRegistryIniFile::FindSection(const QString& name)
{
    auto found = std::find_if(sections_.begin(), sections_.end(),
                              [&](const TSection& section) { return sameName(section.Name, name); });
    return found != sections_.end() ? &*found : nullptr;
}

const TRegistryIniFile::TSection* TRegistryIniFile::FindSection(const QString& name) const
{
    return const_cast<TRegistryIniFile*>(this)->FindSection(name);
}

TRegistryIniFile::TSection& TRegistryIniFile::SectionNamed(const QString& name)
{
    TSection* found = FindSection(name);
    // emplace_back returns the new element, so a missing section is added and handed back in one
    // step.
    return found ? *found : sections_.emplace_back(TSection{name, {}});
}

void TRegistryIniFile::SetValue(TSection& section, const QString& name, const QString& value)
{
    for (auto& entry : section.Values)
        if (sameName(entry.first, name)) {
            entry.second = value;
            return;
        }
    section.Values.emplace_back(name, value);
}

std::optional<QString> TRegistryIniFile::ReadString(const QString& section, const QString& name) const
{
    const TSection* found = FindSection(section);
    if (!found)
        return std::nullopt;
    for (const auto& [valueName, value] : found->Values)
        if (sameName(valueName, name))
            return value;
    return std::nullopt;
}

void TRegistryIniFile::WriteString(const QString& section, const QString& name, const QString& value)
{
    if (section.isEmpty() || !fitsOnOneLine(section) || section.contains(QLatin1Char(']')))
        throw ERegistryException("キー " + section.toStdString() + " の作成に失敗しました");
    // Parse trims names and values and splits at the first '='. A name containing '=', or either
    // text with surrounding blanks or a line break, would not read back as written, so such input
    // is refused instead of stored.
    if (name.isEmpty() || !fitsOnOneLine(name) || name.contains(QLatin1Char('=')) || !fitsOnOneLine(value)
        || name.trimmed() != name || value.trimmed() != value)
        throw ERegistryException("'" + name.toStdString() + "' の設定に失敗しました");
    SetValue(SectionNamed(section), name, value);
}

QByteArray TRegistryIniFile::Contents() const
{
    QByteArray contents;
    // Sections come out in the order they were first made, each value as a UTF-8 Name=Value line,
    // with a blank line between sections. A section with no values still gets its header.
    for (const TSection& section : sections_) {
        if (!contents.isEmpty())
            contents += '\n';
        contents += '[' + section.Name.toUtf8() + "]\n";
        for (const auto& [name, value] : section.Values)
            contents += name.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    return contents;
}

void TRegistryIniFile::UpdateFile()
{
    const QString folder = QFileInfo(fileName_).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throwUnwritable(fileName_, localized("フォルダ %1 を作れません", "the folder %1 cannot be made")
                                       .arg(QDir::toNativeSeparators(folder)));
    // Unbuffered, so that a short write shows in the count: a buffered QSaveFile can report a
    // failed flush as a successful commit and rename a truncated file over the old one.
    QSaveFile file(fileName_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throwUnwritable(fileName_, file.errorString());
    const QByteArray contents = Contents();
    if (file.write(contents) != contents.size()) {
        // The reason is taken before cancelWriting, which replaces the file's error text.
        // Cancelling abandons the temporary file so no commit can rename it over the old one.
        const QString reason = file.errorString();
        file.cancelWriting();
        throwUnwritable(fileName_, reason);
    }
    if (!file.commit())
        throwUnwritable(fileName_, file.errorString());
}

} // namespace mottel
