/*
 * Turns conversion settings into a mottel-convert command line. ConvertArguments emits an option
 * only where it differs from the default and plays a part in the mode; ConvertCommandLine adds the
 * file names, with a "--" before them when either starts with "-", and quotes each word with
 * ShellQuoted before joining the words with spaces.
 */
#include "app/ConvertCommand.h"

#include <QRegularExpression>

namespace mottel {

namespace {

QString modeName(TColorMode mode)
{
    switch (mode) {
    case cmSimple2: return QStringLiteral("simple2");
    case cmColor4: return QStringLiteral("color4");
    case cmMonoTone: return QStringLiteral("mono");
    case cmNone: return QStringLiteral("none");
    // Any other mode, cmColor2 among them, is named color2.
    default: return QStringLiteral("color2");
    }
}

// A colour value 0x00BBGGRR as "#rrggbb".
QString hexColor(std::int32_t color)
{
    // 0x00336699 gives red 0x99, green 0x66 and blue 0x33, written "#996633".
    const int red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    return QStringLiteral("#%1%2%3")
        .arg(red, 2, 16, QLatin1Char('0'))
        .arg(green, 2, 16, QLatin1Char('0'))
        .arg(blue, 2, 16, QLatin1Char('0'));
}

} // namespace

QStringList ConvertArguments(const TConversionSettings& settings)
{
    const TColorMode mode = settings.ColorMode;
    QStringList arguments{QStringLiteral("--mode"), modeName(mode)};
    // A threshold is written only for simple2, and only when it is not automatic.
    if (mode == cmSimple2 && !settings.IsAutoThreshold)
        arguments << QStringLiteral("--threshold") << QString::number(settings.Threshold);
    if (settings.IsPreShadeOff)
        arguments << QStringLiteral("--pre-blur");
    if (settings.IsMedian)
        arguments << QStringLiteral("--median");
    if (settings.IsShadeOff)
        arguments << QStringLiteral("--post-blur");
    const bool usesColors = mode == cmSimple2 || mode == cmColor2 || mode == cmColor4;
    if (usesColors && settings.Colors != DefaultDotColors) {
        QStringList colors;
        for (std::int32_t color : settings.Colors)
            colors << hexColor(color);
        arguments << QStringLiteral("--colors") << colors.join(QLatin1Char(','));
    }
    if (settings.DotSize != 1)
        arguments << QStringLiteral("--dot-size") << QString::number(settings.DotSize);
    if (settings.KeepAlpha)
        arguments << QStringLiteral("--keep-alpha");
    // Random dots matter only in color2 and color4; a set seed makes the output reproducible, else
    // --random is written.
    if (settings.IsRandom && (mode == cmColor2 || mode == cmColor4)) {
        if (settings.Seed)
            arguments << QStringLiteral("--seed") << QString::number(*settings.Seed);
        else
            arguments << QStringLiteral("--random");
    }
    return arguments;
}

QString ShellQuoted(const QString& word)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Each quote ends the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString ConvertCommandLine(const TConversionSettings& settings, const QString& input, const QString& output)
{
    QStringList words{QStringLiteral("mottel-convert")};
    words << ConvertArguments(settings);
    // A file name that starts with "-" would read as an option.
    if (input.startsWith(QLatin1Char('-')) || output.startsWith(QLatin1Char('-')))
        words << QStringLiteral("--");
    words << input << output;
    // Every word is quoted, and "mottel-convert" and "--" match the plain pattern, so they stay as
    // they are.
    for (QString& word : words)
        word = ShellQuoted(word);
    return words.join(QLatin1Char(' '));
}

} // namespace mottel
