#pragma once

#include <QString>

#include <cstdint>

namespace mottel {

class TRegistryIniFile;

// The base of a program's settings: owns the key path, reads every value at once and writes
// every value at once, each time through a freshly opened registry ini object. A derived class
// lists its values in Load and Save and calls DoLoad at the end of its constructor.
class TMyRegistry {
public:
    TMyRegistry(const QString& maker, const QString& application);
    virtual ~TMyRegistry();
    TMyRegistry(const TMyRegistry&) = delete;
    TMyRegistry& operator=(const TMyRegistry&) = delete;

    // Writes all values at once. The owner calls it before freeing the object: a destructor
    // could not report a failed write.
    void Flush();

    const QString& KeyPath() const { return keyPath_; }

protected:
    virtual void Load() = 0;
    virtual void Save() = 0;

    // Reads every value; a failure propagates, and nothing has been written.
    void DoLoad();
    void DoSave();

    // For use inside Load and Save only: the ini object exists only while they run.
    std::int32_t ReadInteger(const QString& section, const QString& name, std::int32_t defaultValue);
    bool ReadBool(const QString& section, const QString& name, bool defaultValue);
    void WriteInteger(const QString& section, const QString& name, std::int32_t value);
    void WriteBool(const QString& section, const QString& name, bool value);
    // Whether the value is stored at all.
    bool ValueExists(const QString& section, const QString& name) const;

private:
    QString keyPath_;
    TRegistryIniFile* iniFile_ = nullptr;
};

} // namespace mottel
