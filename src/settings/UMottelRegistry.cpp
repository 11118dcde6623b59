#include "settings/UMottelRegistry.h"

namespace mottel {

namespace {

const QString View = QStringLiteral("View");
const QString Form = QStringLiteral("Form");
const QString Color = QStringLiteral("Color");

} // namespace

TMottelRegistry::TMottelRegistry(const QString& maker, const QString& application)
    : TMyRegistry(maker, application)
{
    DoLoad();
}

void TMottelRegistry::SetColorNum(std::int32_t value)
{
    colorNum_ = (value == -2 || value == 2 || value == 4 || value == 256) ? value : 2;
}

void TMottelRegistry::Load()
{
    ShowStatusBar = ReadBool(View, QStringLiteral("ShowStatusBar"), true);
    ShowToolBar = ReadBool(View, QStringLiteral("ShowToolBar"), true);
    SetColorNum(ReadInteger(View, QStringLiteral("ColorNum"), 2));
    IsMedian = ReadBool(View, QStringLiteral("IsMedian"), false);
    IsPreShadeOff = ReadBool(View, QStringLiteral("IsPreShadeOff"), false);
    IsRandom = ReadBool(View, QStringLiteral("IsRandom"), false);
    IsShadeOff = ReadBool(View, QStringLiteral("IsShadeOff"), false);
    Height = ReadInteger(Form, QStringLiteral("Height"), 0);
    Width = ReadInteger(Form, QStringLiteral("Width"), 0);
    X = ReadInteger(Form, QStringLiteral("X"), 0);
    Y = ReadInteger(Form, QStringLiteral("Y"), 0);
    Black = ReadInteger(Color, QStringLiteral("Black"), 0x000000);
    Gray1 = ReadInteger(Color, QStringLiteral("Gray1"), 0x555555);
    Gray2 = ReadInteger(Color, QStringLiteral("Gray2"), 0xAAAAAA);
    White = ReadInteger(Color, QStringLiteral("White"), 0xFFFFFF);
}

void TMottelRegistry::Save()
{
    WriteBool(View, QStringLiteral("ShowStatusBar"), ShowStatusBar);
    WriteBool(View, QStringLiteral("ShowToolBar"), ShowToolBar);
    WriteInteger(View, QStringLiteral("ColorNum"), colorNum_);
    WriteBool(View, QStringLiteral("IsMedian"), IsMedian);
    WriteBool(View, QStringLiteral("IsPreShadeOff"), IsPreShadeOff);
    WriteBool(View, QStringLiteral("IsRandom"), IsRandom);
    WriteBool(View, QStringLiteral("IsShadeOff"), IsShadeOff);
    WriteInteger(Form, QStringLiteral("Height"), Height);
    WriteInteger(Form, QStringLiteral("Width"), Width);
    WriteInteger(Form, QStringLiteral("X"), X);
    WriteInteger(Form, QStringLiteral("Y"), Y);
    WriteInteger(Color, QStringLiteral("Black"), Black);
    WriteInteger(Color, QStringLiteral("Gray1"), Gray1);
    WriteInteger(Color, QStringLiteral("Gray2"), Gray2);
    WriteInteger(Color, QStringLiteral("White"), White);
}

} // namespace mottel
