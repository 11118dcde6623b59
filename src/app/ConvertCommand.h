#pragma once

#include "engine/ConversionSettings.h"

#include <QString>
#include <QStringList>

namespace mottel {

// The mottel-convert arguments that convert as the settings say: the mode, the switches, a
// manual threshold, colours other than the defaults, the dot size, the transparency switch and,
// with random dots, the seed (or --random when there is none). Options that play no part in
// the mode are left out.
QStringList ConvertArguments(const TConversionSettings& settings);

// A word as a POSIX shell reads it back: as it is when it holds only characters no shell gives
// a meaning to, else in single quotes.
QString ShellQuoted(const QString& word);

// The whole command line: mottel-convert, the arguments, the input and the output, quoted.
QString ConvertCommandLine(const TConversionSettings& settings, const QString& input, const QString& output);

} // namespace mottel
