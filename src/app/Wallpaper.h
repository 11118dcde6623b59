#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace mottel {

// Wallpaper styles, the argument of MakeWallpaper and SetDesktopWallpaper (0..255; values above
// 2 are placed like the centred style).
enum TWallpaperStyle : int { wsCenter = 0, wsTile = 1, wsStretch = 2 };

// Puts a picture file on the running desktop. The program's one applier speaks to the desktop
// itself; tests put one in its place that records what would be applied.
class TWallpaperApplier {
public:
    virtual ~TWallpaperApplier() = default;
    // Failures of the desktop are not reported: the caller has nothing to offer the user then.
    virtual void Apply(const QString& fileName, int style) = 0;
};

// The ways a Linux desktop is told its wallpaper.
enum class TWallpaperMechanism {
    None,
    Gnome,      // GNOME, Unity, Budgie, Pantheon: gsettings, org.gnome.desktop.background
    Cinnamon,   // gsettings, org.cinnamon.desktop.background
    Mate,       // gsettings, org.mate.background
    Plasma,     // the shell's evaluateScript over D-Bus
    Xfce,       // xfconf-query, every monitor's last-image
    Feh,        // plain X11
    Xwallpaper, // plain X11; reads no BMP, so it is given a PNG copy
};

// The desktop's own mechanism from XDG_CURRENT_DESKTOP (a colon-separated list) and then
// DESKTOP_SESSION; None when neither names a desktop we know.
TWallpaperMechanism DesktopMechanism(const QString& currentDesktop, const QString& desktopSession);

struct TCommand {
    QString Program;
    QStringList Arguments;
    friend bool operator==(const TCommand&, const TCommand&) = default;
};

// The commands that make fileName the wallpaper in the style, run in this order. Xfce keeps one
// wallpaper per monitor and workspace: xfceImageProperties lists their "last-image" properties.
std::vector<TCommand> WallpaperCommands(TWallpaperMechanism mechanism, const QString& fileName, int style,
                                        const QStringList& xfceImageProperties = {});

// Runs the desktop's own commands, each with a short time limit, ignoring their failures.
class TDesktopWallpaperApplier : public TWallpaperApplier {
public:
    void Apply(const QString& fileName, int style) override;
};

// The applier SetDesktopWallpaper uses: the desktop's own, unless a test has put another in its
// place (nullptr puts the desktop's back). The caller keeps ownership.
TWallpaperApplier& WallpaperApplier();
void SetWallpaperApplier(TWallpaperApplier* applier);

// Has the applier put the file on the desktop in the style. A Linux desktop keeps the style
// with the picture in its own settings, so nothing else records it.
void SetDesktopWallpaper(const QString& fileName, int style);

// Where the wallpaper picture is written: "_mottel.bmp" in the program's folder, or, where that
// folder cannot be written (an installed program), in the user's data folder.
QString WallpaperFileName(const QString& programFolder);

} // namespace mottel
