#include "app/Main.h"

namespace mottel {

// The colour settings dialog, the desktop wallpaper, help and About.

void TfrmMain::actColorsSetExecute()
{
}

void TfrmMain::actWallCenterExecute()
{
}

void TfrmMain::actWallStretchExecute()
{
}

void TfrmMain::actWallTileExecute()
{
}

void TfrmMain::MakeWallpaper(int)
{
}

void TfrmMain::mnuHelpHelpClick()
{
}

void TfrmMain::mnuHelpAboutClick()
{
}

} // namespace mottel
