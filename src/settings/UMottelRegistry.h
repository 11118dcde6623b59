#pragma once

#include "engine/ConversionSettings.h"
#include "settings/UMyRegistry.h"

#include <cstdint>

namespace mottel {

// Mottel's fifteen settings, kept under Software\Ketlow\Mottel in the sections View, Form and
// Color, and the later additions to View (dot size, transparency, zoom), which are written only
// once they leave their defaults. The fields are plain memory between loading and saving.
class TMottelRegistry : public TMyRegistry {
public:
    // The program's key: the desktop program keeps its settings there, and mottel-convert
    // --settings reads them from there.
    static constexpr char Maker[] = "Ketlow";
    static constexpr char Application[] = "Mottel";

    // Loads every value; a failure leaves no object, so nothing unloaded is ever saved.
    TMottelRegistry();

    bool ShowStatusBar = true;
    bool ShowToolBar = true;
    std::int32_t Height = 0; // 0: none saved, the window keeps its designed size
    std::int32_t Width = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    // The mode, the switches, the four colours, the dot size and the transparency switch. The
    // threshold choice and the seed are never stored and keep their initial values.
    TConversionSettings Conversion;
    // The view's zoom in percent, or ZoomToFit for the picture fitted to the window.
    static constexpr std::int32_t ZoomToFit = 0;
    static constexpr std::int32_t DefaultZoom = 100;
    std::int32_t Zoom = DefaultZoom;

    // The conversion mode as stored.
    std::int32_t ColorNum() const { return Conversion.ColorMode; }
    // Any value other than the four modes -2, 2, 4 and 256 becomes mode 2.
    void SetColorNum(std::int32_t value);
    // A dot size outside 1..64 becomes 1.
    void SetDotSize(std::int32_t value);

protected:
    void Load() override;
    void Save() override;
};

} // namespace mottel
