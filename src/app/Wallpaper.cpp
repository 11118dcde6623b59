/*
 * Picks how to set the wallpaper on a Linux desktop from the session's environment, then runs that
 * desktop's own command-line tools. DesktopMechanism maps XDG_CURRENT_DESKTOP and DESKTOP_SESSION
 * to a mechanism. WallpaperCommands turns a mechanism, a path and a style into an ordered list of
 * commands without running any, so the list can be checked on its own.
 * TDesktopWallpaperApplier::Apply ties these together, falls back to feh or xwallpaper on a bare
 * X11 display, and runs each command through runQuietly. SetDesktopWallpaper goes through a
 * file-wide applier pointer that SetWallpaperApplier may replace, and WallpaperFileName decides
 * where the picture is written.
 */
#include "app/Wallpaper.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>

namespace mottel {

namespace {

// A desktop that does not answer within this time is taken to have failed; the user waits for
// a wallpaper command no longer than a few of these.
constexpr int commandTimeoutMs = 3000;

// Matches one desktop name without regard to case or surrounding spaces, and the first test that
// matches wins. MATE needs the exact name "mate" or the prefix "mate-", so a name that only
// contains those letters, such as "ultimate", does not count as MATE. A name such as "KDE" becomes
// "kde" and gives Plasma.
TWallpaperMechanism mechanismOfName(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n.isEmpty())
        return TWallpaperMechanism::None;
    if (n.contains(QLatin1String("cinnamon")))
        return TWallpaperMechanism::Cinnamon;
    if (n == QLatin1String("mate") || n.startsWith(QLatin1String("mate-")))
        return TWallpaperMechanism::Mate;
    if (n.contains(QLatin1String("kde")) || n.contains(QLatin1String("plasma")))
        return TWallpaperMechanism::Plasma;
    if (n.contains(QLatin1String("xfce")))
        return TWallpaperMechanism::Xfce;
    for (const char* gnomeLike : {"gnome", "unity", "ubuntu", "budgie", "pantheon"})
        if (n.contains(QLatin1String(gnomeLike)))
            return TWallpaperMechanism::Gnome;
    return TWallpaperMechanism::None;
}

// GNOME, Cinnamon and MATE name the three styles alike.
QString gsettingsPictureOption(int style)
{
    // Any other style, including values above 2, gives "centered".
    switch (style) {
    case wsTile: return QStringLiteral("wallpaper");
    case wsStretch: return QStringLiteral("stretched");
    default: return QStringLiteral("centered");
    }
}

// Plasma's image wallpaper takes the fill modes of a Qt Quick Image: 0 stretch, 3 tile, 6 pad.
int plasmaFillMode(int style)
{
    // Any other style gets 6, pad, which is how the centred style is drawn.
    switch (style) {
    case wsTile: return 3;
    case wsStretch: return 0;
    default: return 6;
    }
}

// xfdesktop's image-style: 1 centred, 2 tiled, 3 stretched.
int xfceImageStyle(int style)
{
    switch (style) {
    case wsTile: return 2;
    case wsStretch: return 3;
    default: return 1;
    }
}

QString fileUri(const QString& fileName)
{
    return QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

// The script sets every Plasma desktop to the image plugin, then writes the picture and the fill
// mode into each desktop's General wallpaper group.
QString plasmaScript(const QString& fileName, int style)
{
    // The URI is percent-encoded; quotes and backslashes are escaped all the same, as it sits
    // inside a script's string literal.
    QString uri = fileUri(fileName);
    // Backslashes are doubled before quotes are escaped. The other order would double the
    // backslash just put in front of each quote.
    uri.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("var all = desktops();\n"
                          "for (var i = 0; i < all.length; i++) {\n"
                          "    var d = all[i];\n"
                          "    d.wallpaperPlugin = \"org.kde.image\";\n"
                          "    d.currentConfigGroup = Array(\"Wallpaper\", \"org.kde.image\", \"General\");\n"
                          "    d.writeConfig(\"Image\", \"%1\");\n"
                          "    d.writeConfig(\"FillMode\", %2);\n"
                          "}\n")
        .arg(uri)
        .arg(plasmaFillMode(style));
}

TCommand gsettingsSet(const QString& schema, const QString& key, const QString& value)
{
    // The value travels as a single argument with no shell in between, so it needs no quoting.
    return {QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, value}};
}

TCommand xfconfSet(const QString& property, const QString& type, const QString& value)
{
    // -n creates the property when it does not exist yet, and -t gives the type that creating it
    // requires.
    return {QStringLiteral("xfconf-query"),
            {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-p"), property,
             QStringLiteral("-n"), QStringLiteral("-t"), type, QStringLiteral("-s"), value}};
}

// Runs a command and waits a little for it; a program that is missing, fails or hangs is
// passed over. Returns its standard output.
QByteArray runQuietly(const TCommand& command)
{
    // A program that is not on PATH returns an empty result at once, so no start is attempted and
    // no time limit is spent waiting.
    if (QStandardPaths::findExecutable(command.Program).isEmpty())
        return {};
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard input is the null device, so a command that reads input gets end-of-file and does
    // not wait.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(command.Program, command.Arguments);
    if (!process.waitForStarted(commandTimeoutMs))
        return {};
    // Each wait is bounded by commandTimeoutMs, so a hung command costs at most three of them: the
    // start, the finish, and the wait after killing it.
    if (!process.waitForFinished(commandTimeoutMs)) {
        process.kill();
        process.waitForFinished(commandTimeoutMs);
        return {};
    }
    // Only standard output comes back. SeparateChannels keeps standard error out of it, so
    // warnings cannot mix into the listing that xfceImageProperties parses.
    return process.readAllStandardOutput();
}

QStringList xfceImageProperties()
{
    // Lists every property of the xfce4-desktop channel and keeps those ending in "/last-image".
    // When xfconf-query is missing or fails, the list is empty, and WallpaperCommands then gives
    // no Xfce commands.
    const QByteArray listing =
        runQuietly({QStringLiteral("xfconf-query"),
                    {QStringLiteral("-c"), QStringLiteral("xfce4-desktop"), QStringLiteral("-l")}});
    QStringList properties;
    for (const QByteArray& line : listing.split('\n')) {
        const QString property = QString::fromUtf8(line).trimmed();
        if (property.endsWith(QLatin1String("/last-image")))
            properties << property;
    }
    return properties;
}

// currentApplier starts out pointing at this applier, and SetWallpaperApplier points back to it
// when given nullptr.
TDesktopWallpaperApplier desktopApplier;
TWallpaperApplier* currentApplier = &desktopApplier;

} // namespace

TWallpaperMechanism DesktopMechanism(const QString& currentDesktop, const QString& desktopSession)
{
    // Each colon-separated entry is tried in turn and the first recognised one wins.
    // DESKTOP_SESSION is read only when no entry is recognised. For example, "ubuntu:GNOME" gives
    // Gnome from "ubuntu", and an empty list with "xfce" gives Xfce.
    for (const QString& name : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (const TWallpaperMechanism mechanism = mechanismOfName(name); mechanism != TWallpaperMechanism::None)
            return mechanism;
    return mechanismOfName(desktopSession);
}

std::vector<TCommand> WallpaperCommands(TWallpaperMechanism mechanism, const QString& fileName, int style,
                                        const QStringList& xfceImageProperties)
{
    // The path is made absolute so that tools running in any directory find the file.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    const QString option = gsettingsPictureOption(style);
    // The style goes first everywhere, so that the desktop draws the new picture once, as meant.
    switch (mechanism) {
    case TWallpaperMechanism::Gnome: {
        const QString schema = QStringLiteral("org.gnome.desktop.background");
        return {gsettingsSet(schema, QStringLiteral("picture-options"), option),
                gsettingsSet(schema, QStringLiteral("picture-uri"), fileUri(path)),
                // Only GNOME 42 and later have it; older ones refuse the key, which is harmless.
                gsettingsSet(schema, QStringLiteral("picture-uri-dark"), fileUri(path))};
    }
    case TWallpaperMechanism::Cinnamon: {
        const QString schema = QStringLiteral("org.cinnamon.desktop.background");
        return {gsettingsSet(schema, QStringLiteral("picture-options"), option),
                gsettingsSet(schema, QStringLiteral("picture-uri"), fileUri(path))};
    }
    case TWallpaperMechanism::Mate: {
        const QString schema = QStringLiteral("org.mate.background");
        return {gsettingsSet(schema, QStringLiteral("picture-options"), option),
                gsettingsSet(schema, QStringLiteral("picture-filename"), path)};
    }
    case TWallpaperMechanism::Plasma:
        // A single dbus-send call carries the whole script as one "string:" argument and reaches
        // every desktop at once.
        return {{QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--dest=org.kde.plasmashell"),
                  QStringLiteral("--type=method_call"), QStringLiteral("/PlasmaShell"),
                  QStringLiteral("org.kde.PlasmaShell.evaluateScript"),
                  QStringLiteral("string:") + plasmaScript(path, style)}}};
    case TWallpaperMechanism::Xfce: {
        std::vector<TCommand> commands;
        // Each listed property gets a style command and then an image command. An empty list gives
        // no commands.
        for (const QString& imageProperty : xfceImageProperties) {
            QString styleProperty = imageProperty;
            // The style property is the image property with its last "last-image" replaced, e.g.
            // /backdrop/screen0/monitor0/workspace0/last-image becomes
            // /backdrop/screen0/monitor0/workspace0/image-style.
            styleProperty.replace(styleProperty.lastIndexOf(QLatin1String("last-image")),
                                  QLatin1String("last-image").size(), QLatin1String("image-style"));
            commands.push_back(xfconfSet(styleProperty, QStringLiteral("int"), QString::number(xfceImageStyle(style))));
            commands.push_back(xfconfSet(imageProperty, QStringLiteral("string"), path));
        }
        return commands;
    }
    case TWallpaperMechanism::Feh: {
        // Any style other than tile or stretch is centred, here and for xwallpaper below.
        const char* flag = style == wsTile ? "--bg-tile" : style == wsStretch ? "--bg-scale" : "--bg-center";
        return {{QStringLiteral("feh"), {QLatin1String(flag), path}}};
    }
    case TWallpaperMechanism::Xwallpaper: {
        const char* flag = style == wsTile ? "--tile" : style == wsStretch ? "--stretch" : "--center";
        return {{QStringLiteral("xwallpaper"), {QLatin1String(flag), path}}};
    }
    case TWallpaperMechanism::None: break;
    }
    return {};
}

void TDesktopWallpaperApplier::Apply(const QString& fileName, int style)
{
    // The environment is read again on each call, so each Apply uses the session variables as they
    // are at that moment.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    TWallpaperMechanism mechanism = DesktopMechanism(environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")),
                                                     environment.value(QStringLiteral("DESKTOP_SESSION")));
    // A bare X11 session (a window manager alone) has its root window painted by a small tool.
    if (mechanism == TWallpaperMechanism::None && !environment.value(QStringLiteral("DISPLAY")).isEmpty()) {
        if (!QStandardPaths::findExecutable(QStringLiteral("feh")).isEmpty())
            mechanism = TWallpaperMechanism::Feh;
        else if (!QStandardPaths::findExecutable(QStringLiteral("xwallpaper")).isEmpty())
            mechanism = TWallpaperMechanism::Xwallpaper;
    }
    QString picture = fileName;
    if (mechanism == TWallpaperMechanism::Xwallpaper) {
        // xwallpaper reads PNG, JPEG and XPM, not BMP: it gets a PNG copy beside the picture.
        const QFileInfo bmp(fileName);
        // completeBaseName keeps everything before the last dot, so /x/_mottel.bmp becomes
        // /x/_mottel.png. If loading or saving fails, nothing is applied.
        picture = bmp.dir().filePath(bmp.completeBaseName() + QStringLiteral(".png"));
        if (!QImage(fileName).save(picture, "PNG"))
            return;
    }
    // Listing the Xfce properties starts a process, so it happens only for Xfce.
    const QStringList xfceProperties = mechanism == TWallpaperMechanism::Xfce ? xfceImageProperties() : QStringList();
    for (const TCommand& command : WallpaperCommands(mechanism, picture, style, xfceProperties))
        runQuietly(command);
}

TWallpaperApplier& WallpaperApplier()
{
    return *currentApplier;
}

void SetWallpaperApplier(TWallpaperApplier* applier)
{
    currentApplier = applier != nullptr ? applier : &desktopApplier;
}

void SetDesktopWallpaper(const QString& fileName, int style)
{
    WallpaperApplier().Apply(fileName, style);
}

QString WallpaperFileName(const QString& programFolder)
{
    const QString fileName = QStringLiteral("_mottel.bmp");
    const QFileInfo folder(programFolder);
    // The program folder is used when it is a directory the user can write to. Otherwise the file
    // goes in GenericDataLocation/mottel, which on Linux is usually ~/.local/share/mottel.
    if (folder.isDir() && folder.isWritable())
        return QDir(programFolder).filePath(fileName);
    const QString dataFolder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("mottel"));
    // When this fails, writing the picture fails and says so.
    QDir().mkpath(dataFolder);
    return QDir(dataFolder).filePath(fileName);
}

} // namespace mottel
