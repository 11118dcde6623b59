#pragma once

#include "app/Zoom.h"
#include "engine/ConversionSettings.h"
#include "platform/Bitmap.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QKeyEvent;
class QLabel;
class QMenu;
class QScrollArea;
class QScrollBar;
class QStatusBar;
class QToolBar;
class QUrl;
class QWheelEvent;

namespace mottel {

class TMottelRegistry;
class TPictureDialog;
class TPictureView;

// The main window: one picture, converted at once and shown at full size; the conversion mode,
// the filter switches and the colours persist in the settings store between runs.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    // arguments: the command line; the first argument after the program's name, if any, names
    // the picture opened at the first activation.
    explicit TfrmMain(const QStringList& arguments, QWidget* parent = nullptr);
    ~TfrmMain() override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // What the tests look at besides the widgets: the state, and the commands that take a file
    // name or a picture without a dialog (tests/app/MainWindowAccess.h).
    friend class TfrmMainTestAccess;

    // aclMain's actions: names, captions, shortcuts, icons, hints and commands.
    struct TActionDefinition;
    static const TActionDefinition ActionDefinitions[];
    // The commands added to the View and Edit menus since; they are not in aclMain.
    static const TActionDefinition AddedActionDefinitions[];

    // Components.
    QMenu* mnuFile = nullptr;
    QMenu* mnuFileBack = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuViewToolbar = nullptr;
    QAction* mnuViewStatusbar = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpHelp = nullptr;
    QAction* mnuHelpAbout = nullptr;
    QToolBar* tlbMain = nullptr;
    QStatusBar* stbHint = nullptr;
    QScrollArea* slbMain = nullptr;
    TPictureView* imgRovod = nullptr;
    TPictureDialog* dlgOpen = nullptr;
    TPictureDialog* dlgSave = nullptr;

    // aclMain, in its order.
    QAction* actOpen = nullptr;
    QAction* actSave = nullptr;
    QAction* actWallCenter = nullptr;
    QAction* actWallStretch = nullptr;
    QAction* actWallTile = nullptr;
    QAction* actCopy = nullptr;
    QAction* actPaste = nullptr;
    QAction* actColor2 = nullptr;
    QAction* actColor4 = nullptr;
    QAction* actSimple2 = nullptr;
    QAction* actMonoTone = nullptr;
    QAction* actRandom = nullptr;
    QAction* actReDraw = nullptr;
    QAction* actColorsSet = nullptr;
    QAction* actPreShadeOff = nullptr;
    QAction* actMedian = nullptr;
    QAction* actShadeOff = nullptr;
    std::vector<QAction*> aclMain;
    // The four modes, one checked at a time.
    QActionGroup* grpColorMode = nullptr;

    // The added commands.
    QAction* actZoomFit = nullptr;
    QAction* actZoom100 = nullptr;
    QAction* actZoomIn = nullptr;
    QAction* actZoomOut = nullptr;
    QAction* actShowOriginal = nullptr;
    QAction* actDotSize = nullptr;
    QAction* actKeepAlpha = nullptr;
    QAction* actCopyCommand = nullptr;
    // In the status bar: which picture is shown, at what zoom.
    QLabel* lblZoom = nullptr;

    bool FirstActivation = true;
    // The mode, the switches, the colours and the threshold choice; all but the threshold
    // choice are kept in the settings store between runs.
    TConversionSettings Conversion;
    // Null when the stored settings could not be loaded: the window then runs on defaults and
    // leaves the stored values alone.
    std::unique_ptr<TMottelRegistry> Settings;
    TBitmap SourceBitmap;
    // The source's alpha mask (8 bits, 255 minus the alpha); empty for an opaque source.
    TBitmap SourceAlpha;
    // The file the source was opened from; empty for a pasted picture.
    QString SourceFileName;
    // What the shown picture was converted with, the seed of its random dots included.
    TConversionSettings ShownConversion;
    // Fitted to the window or a level; kept in the settings store between runs.
    TZoom Zoom;

    // Converts Source with the current mode and switches, shows the result and keeps Source
    // for later re-conversion. On an error nothing changes.
    void RenderPicture(const TBitmap& source);
    // The same for a new source with its alpha mask (empty: opaque), both taken over: the new
    // source is kept without a copy of it. SourceBitmap goes with SourceAlpha.
    void RenderPicture(TBitmap&& source, TBitmap&& alphaMask);
    // What both do; a new source is moved from, once nothing can fail any more.
    void showConverted(TBitmap& source, TBitmap& alphaMask, bool newSource);
    void OpenPicture(const QString& fileName);
    // Writes the shown picture; the type follows the name's extension, else the filter.
    void SavePicture(const QString& fileName, int filterIndex);
    void UpdatePasteAction();
    void SetToolBarShown(bool shown);
    void SetStatusBarShown(bool shown);
    // Writes the window's state into the settings store and saves it; runs once, at close.
    void FormDestroy();

    // Commands.
    void actOpenExecute();
    void actSaveExecute();
    void actCopyExecute();
    void actPasteExecute();
    void actColor2Execute();
    void actColor4Execute();
    void actSimple2Execute();
    void actMonoToneExecute();
    void actRandomExecute();
    void actReDrawExecute();
    void actPreShadeOffExecute();
    void actMedianExecute();
    void actShadeOffExecute();
    void mnuFileExitClick();
    void mnuEditClick();
    void mnuViewToolbarClick();
    void mnuViewStatusbarClick();
    // The desktop commands (MainDesktop.cpp).
    void actColorsSetExecute();
    void actWallCenterExecute();
    void actWallStretchExecute();
    void actWallTileExecute();
    void MakeWallpaper(int style);
    void mnuHelpHelpClick();
    void mnuHelpAboutClick();
    // The added commands (MainView.cpp).
    void actZoomFitExecute();
    void actZoom100Execute();
    void actZoomInExecute();
    void actZoomOutExecute();
    void actShowOriginalExecute();
    void actDotSizeExecute();
    void actKeepAlphaExecute();
    void actCopyCommandExecute();

    // The window's own size as designed (438 x 353 at 120 dpi) on this screen, at least as
    // wide as the tool bar needs to show every button.
    QSize DesignedSize() const;

    QAction* CreateAction(const TActionDefinition& definition);
    void CreateActions();
    void CreateAddedActions();
    void CreateAddedMenuItems();
    void CreateMenus();
    void CreateToolBar();
    void FormCreate();
    void FormActivate();
    void RestoreBounds();
    void DisplayHint(const QString& hint);
    void WMDropFiles(const QList<QUrl>& urls);
    void WMDrawClipboard();
    // Mouse wheel: one line (8 pixels) per notch; Shift scrolls sideways.
    void FormMouseWheel(QWheelEvent* event);
    void SetColorMode(TColorMode mode);
    void ToggleSwitch(QAction* action, bool& state);

    // The view at the zoom; anchor (in the scroll box's viewport) keeps the picture point under
    // it where it is, by default the viewport's centre.
    void SetZoom(TZoom zoom, std::optional<QPoint> anchor = std::nullopt);
    // One level in or out from what is shown.
    void ZoomStep(bool in, std::optional<QPoint> anchor = std::nullopt);
    // Ctrl and the wheel: one level a notch, about the mouse pointer.
    void FormMouseWheelZoom(QWheelEvent* event);
    // The source in place of the result while the command is checked or the key held.
    void UpdateShownPicture();
    void ReleaseOriginalKey();
    void UpdateZoomLabel();
    // The mottel-convert command line that makes the shown picture from its file.
    QString ConvertCommandOfShownPicture() const;

    QStringList arguments_;
    int wheelRest_ = 0;
    int zoomWheelRest_ = 0;
    // The key that shows the source while it is held.
    bool originalKeyHeld_ = false;
    // The view's source picture is not SourceBitmap's yet; made when first shown.
    bool originalStale_ = true;
    bool screenFollowed_ = false;
    bool destroyed_ = false;
    // Loads and saves under way; the window refuses drops and closing meanwhile.
    int busy_ = 0;
};

} // namespace mottel
