/*
 * Holds a settings key path and, for each load or save, opens a new registry ini object on it,
 * points iniFile_ at that object while the derived Load or Save runs, then clears the pointer. The
 * Read, Write and ValueExists helpers all go through that pointer, so they work only inside Load
 * or Save. DoSave also calls UpdateFile once Save has returned.
 */
#include "settings/UMyRegistry.h"

#include "settings/RegistryIniFile.h"

namespace mottel {

namespace {

// Points the registry at its open ini object exactly while Load or Save runs.
class CurrentIniFile {
public:
    // The constructor sets the slot and the destructor resets it to null. So iniFile_ is cleared
    // even when Load or Save throws, and it never keeps pointing at the local ini object after
    // that object is destroyed.
    CurrentIniFile(TRegistryIniFile*& slot, TRegistryIniFile& iniFile) : slot_(slot) { slot_ = &iniFile; }
    ~CurrentIniFile() { slot_ = nullptr; }
    CurrentIniFile(const CurrentIniFile&) = delete;
    CurrentIniFile& operator=(const CurrentIniFile&) = delete;

private:
    TRegistryIniFile*& slot_;
};

} // namespace

// A maker "A" and an application "B" give the path "Software\A\B".
TMyRegistry::TMyRegistry(const QString& maker, const QString& application)
    : keyPath_(QLatin1String("Software\\") + maker + QLatin1Char('\\') + application)
{}

TMyRegistry::~TMyRegistry() = default;

void TMyRegistry::Flush()
{
    DoSave();
}

void TMyRegistry::DoLoad()
{
    TRegistryIniFile iniFile(keyPath_);
    const CurrentIniFile current(iniFile_, iniFile);
    Load();
}

void TMyRegistry::DoSave()
{
    TRegistryIniFile iniFile(keyPath_);
    const CurrentIniFile current(iniFile_, iniFile);
    Save();
    // UpdateFile runs only after Save returns. If Save throws, unwinding skips this line.
    iniFile.UpdateFile();
}

std::int32_t TMyRegistry::ReadInteger(const QString& section, const QString& name, std::int32_t defaultValue)
{
    const std::optional<QString> text = iniFile_->ReadString(section, name);
    if (!text)
        return defaultValue;
    bool ok = false;
    // Text that isn't a decimal int, such as "abc", an empty string or a number out of int range,
    // leaves ok false, so the caller's default is returned.
    const int value = text->toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool TMyRegistry::ReadBool(const QString& section, const QString& name, bool defaultValue)
{
    // Any nonzero stored integer, such as 2, reads as true. Text that isn't a number falls back to
    // defaultValue, the same way ReadInteger does.
    return ReadInteger(section, name, defaultValue ? 1 : 0) != 0;
}

void TMyRegistry::WriteInteger(const QString& section, const QString& name, std::int32_t value)
{
    iniFile_->WriteString(section, name, QString::number(value));
}

void TMyRegistry::WriteBool(const QString& section, const QString& name, bool value)
{
    iniFile_->WriteString(section, name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TMyRegistry::ValueExists(const QString& section, const QString& name) const
{
    return iniFile_->ReadString(section, name).has_value();
}

} // namespace mottel
