#include "settings/UMottelRegistry.h"

#include "engine/DotCells.h"
#include "engine/Rgblib.h"

#include <cstddef>

namespace mottel {

namespace {

// How a value is written: a Boolean as 0 or 1, an integer in decimal.
enum class TStoredType { Boolean, Integer };

// Where a value lives in the store, read and written as an integer.
struct TStoredMember {
    TStoredType Type;
    std::int32_t (*Get)(const TMottelRegistry&);
    void (*Set)(TMottelRegistry&, std::int32_t);
};

// A member of the store itself, or of the conversion settings it holds.
template <class TStore, class T>
decltype(auto) memberOf(TStore& store, T TMottelRegistry::*member)
{
    return (store.*member);
}

template <class TStore, class T>
decltype(auto) memberOf(TStore& store, T TConversionSettings::*member)
{
    return (store.Conversion.*member);
}

template <auto Member>
constexpr TStoredMember boolean{
    TStoredType::Boolean,
    [](const TMottelRegistry& store) -> std::int32_t { return memberOf(store, Member) ? 1 : 0; },
    [](TMottelRegistry& store, std::int32_t value) { memberOf(store, Member) = value != 0; },
};

template <auto Member>
constexpr TStoredMember integer{
    TStoredType::Integer,
    [](const TMottelRegistry& store) -> std::int32_t { return memberOf(store, Member); },
    [](TMottelRegistry& store, std::int32_t value) { memberOf(store, Member) = value; },
};

constexpr TStoredMember colorNum{
    TStoredType::Integer,
    [](const TMottelRegistry& store) { return store.ColorNum(); },
    [](TMottelRegistry& store, std::int32_t value) { store.SetColorNum(value); },
};

// One of the four colours, darkest role first. A stored value is held to the colour it stands
// for (channels beyond 0..255 saturate), so what the program shows and saves is a colour value.
template <std::size_t Role>
constexpr TStoredMember color{
    TStoredType::Integer,
    [](const TMottelRegistry& store) { return store.Conversion.Colors[Role]; },
    [](TMottelRegistry& store, std::int32_t value) {
        TRgb held;
        held.SetColor(value);
        store.Conversion.Colors[Role] = held.GetColor();
    },
};

constexpr TStoredMember dotSize{
    TStoredType::Integer,
    [](const TMottelRegistry& store) { return store.Conversion.DotSize; },
    [](TMottelRegistry& store, std::int32_t value) { store.SetDotSize(value); },
};

// A value added after the first fifteen is written only once it differs from its default or
// is in the file already: the file of a user who never changed it stays byte for byte as the
// fifteen values make it.
enum class TWritten { Always, OnceChanged };

struct TStoredValue {
    const char* Section;
    const char* Name;
    TStoredMember Member;
    TWritten Written = TWritten::Always;
    std::int32_t Default = 0; // for OnceChanged
};

constexpr TConversionSettings DefaultConversion{};

// Every value, in the order of the file. A value's default is the initial value of its member,
// which a store holds until Load: so the defaults are those of TConversionSettings, which
// mottel-convert starts from without the store, and of TMottelRegistry.
constexpr TStoredValue StoredValues[] = {
    {"View", "ShowStatusBar", boolean<&TMottelRegistry::ShowStatusBar>},
    {"View", "ShowToolBar", boolean<&TMottelRegistry::ShowToolBar>},
    {"View", "ColorNum", colorNum},
    {"View", "IsMedian", boolean<&TConversionSettings::IsMedian>},
    {"View", "IsPreShadeOff", boolean<&TConversionSettings::IsPreShadeOff>},
    {"View", "IsRandom", boolean<&TConversionSettings::IsRandom>},
    {"View", "IsShadeOff", boolean<&TConversionSettings::IsShadeOff>},
    {"Form", "Height", integer<&TMottelRegistry::Height>},
    {"Form", "Width", integer<&TMottelRegistry::Width>},
    {"Form", "X", integer<&TMottelRegistry::X>},
    {"Form", "Y", integer<&TMottelRegistry::Y>},
    {"Color", "Black", color<0>},
    {"Color", "Gray1", color<1>},
    {"Color", "Gray2", color<2>},
    {"Color", "White", color<3>},
    {"View", "DotSize", dotSize, TWritten::OnceChanged, DefaultConversion.DotSize},
    {"View", "KeepAlpha", boolean<&TConversionSettings::KeepAlpha>, TWritten::OnceChanged,
     DefaultConversion.KeepAlpha ? 1 : 0},
    {"View", "Zoom", integer<&TMottelRegistry::Zoom>, TWritten::OnceChanged, TMottelRegistry::DefaultZoom},
};

} // namespace

TMottelRegistry::TMottelRegistry() : TMyRegistry(QLatin1String(Maker), QLatin1String(Application))
{
    DoLoad();
}

void TMottelRegistry::SetColorNum(std::int32_t value)
{
    switch (value) {
    case cmSimple2:
    case cmColor2:
    case cmColor4:
    case cmMonoTone: Conversion.ColorMode = static_cast<TColorMode>(value); break;
    default: Conversion.ColorMode = cmColor2; break;
    }
}

void TMottelRegistry::SetDotSize(std::int32_t value)
{
    Conversion.DotSize = value >= MinDotSize && value <= MaxDotSize ? value : 1;
}

void TMottelRegistry::Load()
{
    // Load runs once, from the constructor: every member still holds its default.
    for (const TStoredValue& value : StoredValues) {
        const QString section = QLatin1String(value.Section);
        const QString name = QLatin1String(value.Name);
        const std::int32_t defaultValue = value.Member.Get(*this);
        value.Member.Set(*this, value.Member.Type == TStoredType::Boolean ? ReadBool(section, name, defaultValue != 0)
                                                                          : ReadInteger(section, name, defaultValue));
    }
}

void TMottelRegistry::Save()
{
    for (const TStoredValue& value : StoredValues) {
        const QString section = QLatin1String(value.Section);
        const QString name = QLatin1String(value.Name);
        if (value.Written == TWritten::OnceChanged && value.Member.Get(*this) == value.Default
            && !ValueExists(section, name))
            continue;
        if (value.Member.Type == TStoredType::Boolean)
            WriteBool(section, name, value.Member.Get(*this) != 0);
        else
            WriteInteger(section, name, value.Member.Get(*this));
    }
}

} // namespace mottel
