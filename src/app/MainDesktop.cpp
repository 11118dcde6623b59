#include "app/Main.h"

#include "about/AboutDialog.h"
#include "app/ErrorHandler.h"
#include "app/Help.h"
#include "app/PictureView.h"
#include "app/Wallpaper.h"
#include "engine/ImageEffect.h"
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

    frmColorSettings->SetBlack(Colors->Black().GetColor());
    frmColorSettings->SetGray1(Colors->Gray1().GetColor());
    frmColorSettings->SetGray2(Colors->Gray2().GetColor());
    frmColorSettings->SetWhite(Colors->White().GetColor());
    frmColorSettings->SetIsAutoThreshold(IsAutoThreshold);
    frmColorSettings->SetThreshold(Threshold);
    if (frmColorSettings->exec() != QDialog::Accepted)
        return;

    Colors->Black().SetColor(frmColorSettings->Black());
    Colors->Gray1().SetColor(frmColorSettings->Gray1());
    Colors->Gray2().SetColor(frmColorSettings->Gray2());
    Colors->White().SetColor(frmColorSettings->White());
    IsAutoThreshold = frmColorSettings->IsAutoThreshold();
    // With automatic selection the edit box is not checked on OK: text that is no integer
    // fails here, after the colours were taken, and the old threshold stays.
    Threshold = frmColorSettings->Threshold();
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
