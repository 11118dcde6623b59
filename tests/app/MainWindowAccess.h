#pragma once

#include "DesignedPart.h"

#include "app/Main.h"
#include "app/PictureDialog.h"
#include "app/PictureView.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>

namespace mottel {

// The main window as its tests see it: the parts by their design names, as a user finds them on
// the screen, and, as the window's friend, what the screen does not show.
class TfrmMainTestAccess {
    // First, for the parts below are looked up in it as they are made.
    TfrmMain& window_;

public:
    explicit TfrmMainTestAccess(TfrmMain& window) : window_(window) {}

    QMenu* mnuFile = part<QMenu>("mnuFile");
    QMenu* mnuFileBack = part<QMenu>("mnuFileBack");
    QAction* mnuFileExit = part<QAction>("mnuFileExit");
    QMenu* mnuEdit = part<QMenu>("mnuEdit");
    QMenu* mnuView = part<QMenu>("mnuView");
    QAction* mnuViewToolbar = part<QAction>("mnuViewToolbar");
    QAction* mnuViewStatusbar = part<QAction>("mnuViewStatusbar");
    QMenu* mnuHelp = part<QMenu>("mnuHelp");
    QAction* mnuHelpHelp = part<QAction>("mnuHelpHelp");
    QAction* mnuHelpAbout = part<QAction>("mnuHelpAbout");
    QToolBar* tlbMain = part<QToolBar>("tlbMain");
    QStatusBar* stbHint = part<QStatusBar>("stbHint");
    QScrollArea* slbMain = part<QScrollArea>("slbMain");
    TPictureView* imgRovod = part<TPictureView>("imgRovod");
    TPictureDialog* dlgOpen = part<TPictureDialog>("dlgOpen");
    TPictureDialog* dlgSave = part<TPictureDialog>("dlgSave");

    QAction* actOpen = part<QAction>("actOpen");
    QAction* actSave = part<QAction>("actSave");
    QAction* actWallCenter = part<QAction>("actWallCenter");
    QAction* actWallStretch = part<QAction>("actWallStretch");
    QAction* actWallTile = part<QAction>("actWallTile");
    QAction* actCopy = part<QAction>("actCopy");
    QAction* actPaste = part<QAction>("actPaste");
    QAction* actColor2 = part<QAction>("actColor2");
    QAction* actColor4 = part<QAction>("actColor4");
    QAction* actSimple2 = part<QAction>("actSimple2");
    QAction* actMonoTone = part<QAction>("actMonoTone");
    QAction* actRandom = part<QAction>("actRandom");
    QAction* actReDraw = part<QAction>("actReDraw");
    QAction* actColorsSet = part<QAction>("actColorsSet");
    QAction* actPreShadeOff = part<QAction>("actPreShadeOff");
    QAction* actMedian = part<QAction>("actMedian");
    QAction* actShadeOff = part<QAction>("actShadeOff");
    // aclMain: the window carries every action of the list, in its order, for the shortcuts.
    QList<QAction*> aclMain = window_.actions();

    // The commands added since the design, and the zoom in the status bar.
    QAction* actZoomFit = part<QAction>("actZoomFit");
    QAction* actZoom100 = part<QAction>("actZoom100");
    QAction* actZoomIn = part<QAction>("actZoomIn");
    QAction* actZoomOut = part<QAction>("actZoomOut");
    QAction* actShowOriginal = part<QAction>("actShowOriginal");
    QAction* actDotSize = part<QAction>("actDotSize");
    QAction* actKeepAlpha = part<QAction>("actKeepAlpha");
    QAction* actCopyCommand = part<QAction>("actCopyCommand");
    QLabel* lblZoom = part<QLabel>("lblZoom");

    TConversionSettings& Conversion() const { return window_.Conversion; }
    const TBitmap& SourceBitmap() const { return window_.SourceBitmap; }
    const TBitmap& SourceAlpha() const { return window_.SourceAlpha; }
    const TConversionSettings& ShownConversion() const { return window_.ShownConversion; }
    TZoom Zoom() const { return window_.Zoom; }
    bool FirstActivation() const { return window_.FirstActivation; }
    QSize DesignedSize() const { return window_.DesignedSize(); }
    void OpenPicture(const QString& fileName) const { window_.OpenPicture(fileName); }
    void SavePicture(const QString& fileName, int filterIndex) const { window_.SavePicture(fileName, filterIndex); }
    void RenderPicture(const TBitmap& source) const { window_.RenderPicture(source); }

private:
    template <class T>
    T* part(const char* name) const
    {
        return designedPart<T>(window_, name);
    }
};

} // namespace mottel
