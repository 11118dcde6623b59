#include "app/Main.h"

#include "about/AboutDialog.h"
#include "app/ErrorHandler.h"
#include "app/Help.h"
#include "app/PictureView.h"
#include "app/Wallpaper.h"
#include "settings/UColorSettings.h"

#include <QCoreApplication>
#include <QFile>

namespace mottel {

// The colour settings dialog, the desktop wallpaper, help and About.

void TfrmMain::actColorsSetExecute()
{
    // The program block makes the one dialog at start-up; a window living without it (a test)
    // makes it here and keeps it.
    TfrmColorSettings* frmColorSettings = TfrmColorSettings::Instance();
    if (frmColorSettings == nullptr)
        frmColorSettings = new TfrmColorSettings(this);

    frmColorSettings->SetColors(Conversion.Colors);
    frmColorSettings->SetIsAutoThreshold(Conversion.IsAutoThreshold);
    frmColorSettings->SetThreshold(Conversion.Threshold);
    if (frmColorSettings->exec() != QDialog::Accepted)
        return;

    Conversion.Colors = frmColorSettings->Colors();
    Conversion.IsAutoThreshold = frmColorSettings->IsAutoThreshold();
    // With automatic selection the edit box is not checked on OK: text that is no integer
    // fails here, after the colours were taken, and the old threshold stays.
    Conversion.Threshold = frmColorSettings->Threshold();
    RenderPicture(SourceBitmap);
}

void TfrmMain::actWallCenterExecute()
{
    MakeWallpaper(wsCenter);
}

void TfrmMain::actWallStretchExecute()
{
    MakeWallpaper(wsStretch);
}

void TfrmMain::actWallTileExecute()
{
    MakeWallpaper(wsTile);
}

void TfrmMain::MakeWallpaper(int style)
{
    const TWaitCursor wait;
    const QString path = WallpaperFileName(QCoreApplication::applicationDirPath());
    TBitmap picture(imgRovod->Picture());
    picture.SetPixelFormat(TPixelFormat::pf24bit);
    picture.SaveToFile(QFile::encodeName(path).toStdString());
    SetDesktopWallpaper(path, style);
}

void TfrmMain::mnuHelpHelpClick()
{
    ShowHelp(this);
}

void TfrmMain::mnuHelpAboutClick()
{
    TAboutDialog dlgAbout;
    dlgAbout.SetVersion(QStringLiteral(MOTTEL_VERSION));
    dlgAbout.SetCopyright(QStringLiteral("Ketlow"));
    dlgAbout.SetYear(QStringLiteral("2026"));
    dlgAbout.Execute();
}

} // namespace mottel
