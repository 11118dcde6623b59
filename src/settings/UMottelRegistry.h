#pragma once

#include "settings/UMyRegistry.h"

#include <cstdint>

namespace mottel {

// Mottel's fifteen settings, kept under Software\Ketlow\Mottel in the sections View, Form and
// Color. The fields are plain memory between loading and saving.
class TMottelRegistry : public TMyRegistry {
public:
    // Loads every value; a failure leaves no object, so nothing unloaded is ever saved.
    TMottelRegistry(const QString& maker, const QString& application);

    bool ShowStatusBar = true;
    bool ShowToolBar = true;
    std::int32_t Black = 0x000000;
    std::int32_t Gray1 = 0x555555;
    std::int32_t Gray2 = 0xAAAAAA;
    std::int32_t White = 0xFFFFFF;
    std::int32_t Height = 0; // 0: none saved, the window keeps its designed size
    std::int32_t Width = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    bool IsMedian = false;
    bool IsPreShadeOff = false;
    bool IsRandom = false;
    bool IsShadeOff = false;

    // The conversion mode: always -2, 2, 4 or 256.
    std::int32_t ColorNum() const { return colorNum_; }
    // Any value other than the four modes becomes mode 2.
    void SetColorNum(std::int32_t value);

protected:
    void Load() override;
    void Save() override;

private:
    std::int32_t colorNum_ = 2;
};

} // namespace mottel
