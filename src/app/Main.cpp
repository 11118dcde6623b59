#include "app/Main.h"

#include "about/FormFont.h"
#include "app/BitmapImage.h"
#include "app/ErrorHandler.h"
#include "app/PictureDialog.h"
#include "app/PictureView.h"
#include "engine/RandomSource.h"
#include "pipeline/Conversion.h"
#include "pipeline/SourcePicture.h"
#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"
#include "settings/UMottelRegistry.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <exception>

// Resources of a static library are registered by name, outside any namespace.
static void initActionIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace mottel {

namespace {

// The window was designed at 120 dpi; sizes scale with the screen's logical resolution.
constexpr double DesignDpi = 120.0;
constexpr int DesignWidth = 438;
constexpr int DesignHeight = 353;
// Character height 15 pixels at 120 dpi, that is 9 points.
constexpr double FontPointSize = 15.0 * 72.0 / DesignDpi;
// A wheel notch is 120 eighths of a degree; it scrolls one line of the bar.
constexpr int WheelNotch = 120;
constexpr int ScrollLine = 8;

const char* const OpenFilter =
    "画像ファイル (*.bmp;*.jpeg;*.jpg;*.png)|*.bmp;*.jpeg;*.jpg;*.png|ビットマップ (*.bmp)|*.bmp|"
    "jpegファイル(*.jpeg;*.jpg)|*.jpeg;*.jpg|PNGファイル(*.png)|*.png";
const char* const SaveFilter = "ビットマップ (*.bmp)|*.bmp|PNGファイル(*.png)|*.png";

} // namespace

struct TfrmMain::TActionDefinition {
    QAction* TfrmMain::*Action;
    const char* Name;
    const char* Category;
    const char* Caption;
    QKeyCombination Shortcut;
    int ImageIndex; // -1: none
    bool Enabled;
    bool Checkable;
    const char* Hint;
    void (TfrmMain::*Execute)();
};

const TfrmMain::TActionDefinition TfrmMain::ActionDefinitions[] = {
    {&TfrmMain::actOpen, "actOpen", "ファイル", "開く(&O)...", Qt::CTRL | Qt::Key_O, 0, true, false,
     "開く|画像ﾌｧｲﾙを開いて点画に変換します。", &TfrmMain::actOpenExecute},
    {&TfrmMain::actSave, "actSave", "ファイル", "保存(&S)...", Qt::CTRL | Qt::Key_S, 1, false, false,
     "保存|画像ﾌｧｲﾙを保存します。", &TfrmMain::actSaveExecute},
    {&TfrmMain::actWallCenter,
     "actWallCenter",
     "ファイル",
     "中央に表示(&C)",
     {},
     -1,
     true,
     false,
     "中央に表示|背景>中央に表示します。",
     &TfrmMain::actWallCenterExecute},
    {&TfrmMain::actWallStretch,
     "actWallStretch",
     "ファイル",
     "拡大して表示(&S)",
     {},
     -1,
     true,
     false,
     "拡大して表示|背景>拡大して表示します。",
     &TfrmMain::actWallStretchExecute},
    {&TfrmMain::actWallTile,
     "actWallTile",
     "ファイル",
     "並べて表示(&T)",
     {},
     -1,
     true,
     false,
     "並べて表示|背景>並べて表示します。",
     &TfrmMain::actWallTileExecute},
    {&TfrmMain::actCopy, "actCopy", "編集", "ｺﾋﾟｰ(&C)", Qt::CTRL | Qt::Key_C, 2, false, false,
     "ｺﾋﾟｰ|画像をｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰします。", &TfrmMain::actCopyExecute},
    {&TfrmMain::actPaste, "actPaste", "編集", "貼り付け(&P)", Qt::CTRL | Qt::Key_V, 3, true, false,
     "貼り付け|ｸﾘｯﾌﾟﾎﾞｰﾄﾞから画像を読み込みます。", &TfrmMain::actPasteExecute},
    {&TfrmMain::actColor2,
     "actColor2",
     "表示",
     "&2色表示",
     {},
     4,
     true,
     true,
     "2色表示|2色で表示します。",
     &TfrmMain::actColor2Execute},
    {&TfrmMain::actColor4,
     "actColor4",
     "表示",
     "&4色表示",
     {},
     5,
     true,
     true,
     "4色表示|4色で表示します。",
     &TfrmMain::actColor4Execute},
    {&TfrmMain::actSimple2,
     "actSimple2",
     "表示",
     "単純2色(&S)",
     {},
     8,
     true,
     true,
     "単純2色|単純2色で表示します。",
     &TfrmMain::actSimple2Execute},
    {&TfrmMain::actMonoTone,
     "actMonoTone",
     "表示",
     "モノトーン(&M)",
     {},
     9,
     true,
     true,
     "モノトーン|モノトーンで表示します。",
     &TfrmMain::actMonoToneExecute},
    {&TfrmMain::actRandom,
     "actRandom",
     "表示",
     "ランダム(&R)",
     {},
     11,
     true,
     true,
     "ランダム|描画をランダムで行います。2色表示と4色表示の時のみ意味があります。",
     &TfrmMain::actRandomExecute},
    {&TfrmMain::actReDraw,
     "actReDraw",
     "表示",
     "再描画(&R)",
     {},
     10,
     false,
     false,
     "再描画|再描画します。ランダムが有効の時のみ意味があります。",
     &TfrmMain::actReDrawExecute},
    {&TfrmMain::actColorsSet,
     "actColorsSet",
     "表示",
     "色の設定(&C)",
     {},
     7,
     true,
     false,
     "色の設定|利用する色を設定します。",
     &TfrmMain::actColorsSetExecute},
    {&TfrmMain::actPreShadeOff,
     "actPreShadeOff",
     "表示",
     "事前にぼかす(&P)",
     {},
     6,
     true,
     true,
     "事前にぼかす|画像をぼかしてから処理します。",
     &TfrmMain::actPreShadeOffExecute},
    {&TfrmMain::actMedian,
     "actMedian",
     "表示",
     "メジアンフィルタ(&M)",
     {},
     12,
     true,
     true,
     "メジアンフィルタ|メジアンフィルタをかけます。",
     &TfrmMain::actMedianExecute},
    {&TfrmMain::actShadeOff,
     "actShadeOff",
     "表示",
     "ぼかす(&S)",
     {},
     6,
     true,
     true,
     "ぼかす|画像をぼかします。",
     &TfrmMain::actShadeOffExecute},
};

const TfrmMain::TActionDefinition TfrmMain::AddedActionDefinitions[] = {
    {&TfrmMain::actZoomFit, "actZoomFit", "表示", "ｳｨﾝﾄﾞｳに合わせる(&W)", Qt::CTRL | Qt::Key_F, -1, true, true,
     "ｳｨﾝﾄﾞｳに合わせる|画像全体がｳｨﾝﾄﾞｳに収まるように表示します。", &TfrmMain::actZoomFitExecute},
    {&TfrmMain::actZoom100, "actZoom100", "表示", "等倍表示(&1)", Qt::CTRL | Qt::Key_0, -1, true, false,
     "等倍表示|画像を100%で表示します。", &TfrmMain::actZoom100Execute},
    {&TfrmMain::actZoomIn, "actZoomIn", "表示", "拡大(&I)", Qt::CTRL | Qt::Key_Plus, -1, true, false,
     "拡大|表示を拡大します。", &TfrmMain::actZoomInExecute},
    {&TfrmMain::actZoomOut, "actZoomOut", "表示", "縮小(&O)", Qt::CTRL | Qt::Key_Minus, -1, true, false,
     "縮小|表示を縮小します。", &TfrmMain::actZoomOutExecute},
    {&TfrmMain::actShowOriginal,
     "actShowOriginal",
     "表示",
     "元の画像(&G)",
     {},
     -1,
     true,
     true,
     "元の画像|点画の代わりに元の画像を表示します。ｽﾍﾟｰｽｷｰを押している間も表示します。",
     &TfrmMain::actShowOriginalExecute},
    {&TfrmMain::actDotSize,
     "actDotSize",
     "表示",
     "点の大きさ(&D)...",
     {},
     -1,
     true,
     false,
     "点の大きさ|1点を何ﾋﾟｸｾﾙ四方で描くかを設定します。",
     &TfrmMain::actDotSizeExecute},
    {&TfrmMain::actKeepAlpha,
     "actKeepAlpha",
     "表示",
     "透明部分を残す(&A)",
     {},
     -1,
     true,
     true,
     "透明部分を残す|透明な部分のある画像を白の上で変換し、透明度を残します。",
     &TfrmMain::actKeepAlphaExecute},
    {&TfrmMain::actCopyCommand,
     "actCopyCommand",
     "編集",
     "ｺﾏﾝﾄﾞﾗｲﾝをｺﾋﾟｰ(&L)",
     {},
     -1,
     false,
     false,
     "ｺﾏﾝﾄﾞﾗｲﾝをｺﾋﾟｰ|表示している点画を作るmottel-convertのｺﾏﾝﾄﾞﾗｲﾝをｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰします。",
     &TfrmMain::actCopyCommandExecute},
};

namespace {

// A hint is "short|long": the short part is the tool tip, the long part goes to the status
// bar. A hint without "|" is both.
void setHint(QAction* action, const QString& hint)
{
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

QIcon actionIcon(int index)
{
    // Both sizes of the art: a screen at twice the density draws the 32 x 32 one, not an
    // enlarged 16 x 16 one.
    const QString name = QStringLiteral(":/icons/action%1").arg(index, 2, 10, QLatin1Char('0'));
    QIcon icon;
    icon.addFile(name + QStringLiteral(".png"), QSize(16, 16));
    icon.addFile(name + QStringLiteral("@2x.png"), QSize(32, 32));
    return icon;
}

std::string localFileName(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

// Window bounds moved, and shrunk where they must be, into the available area (the screen less
// its panels) of the screen they overlap most, or of the primary screen when they are on none.
QRect keptOnScreen(QRect bounds)
{
    const QScreen* home = QGuiApplication::primaryScreen();
    qint64 homeOverlap = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect overlap = screen->availableGeometry().intersected(bounds);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (area > homeOverlap) {
            home = screen;
            homeOverlap = area;
        }
    }
    if (home == nullptr)
        return bounds;
    const QRect area = home->availableGeometry();
    bounds.setSize(bounds.size().boundedTo(area.size()));
    bounds.moveTo(std::clamp(bounds.left(), area.left(), area.left() + area.width() - bounds.width()),
                  std::clamp(bounds.top(), area.top(), area.top() + area.height() - bounds.height()));
    return bounds;
}

} // namespace

TfrmMain::TfrmMain(const QStringList& arguments, QWidget* parent) : QMainWindow(parent), arguments_(arguments)
{
    initActionIcons();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Mottel"));
    QFont font;
    font.setFamilies(FormFontFamilies());
    font.setPointSizeF(FontPointSize);
    setFont(font);
    // Menus and dialogs are windows of their own; let them take the font too.
    setAttribute(Qt::WA_WindowPropagation);
    setContextMenuPolicy(Qt::NoContextMenu);

    CreateActions();
    CreateAddedActions();
    CreateMenus();
    CreateAddedMenuItems();
    CreateToolBar();
    resize(DesignedSize());

    slbMain = new QScrollArea(this);
    slbMain->setObjectName(QStringLiteral("slbMain"));
    slbMain->setFrameShape(QFrame::NoFrame);
    slbMain->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imgRovod = new TPictureView;
    imgRovod->setObjectName(QStringLiteral("imgRovod"));
    slbMain->setWidget(imgRovod);
    for (QScrollBar* bar : {slbMain->horizontalScrollBar(), slbMain->verticalScrollBar()}) {
        bar->setSingleStep(ScrollLine);
        bar->installEventFilter(this);
    }
    slbMain->viewport()->installEventFilter(this);
    slbMain->installEventFilter(this);
    setCentralWidget(slbMain);

    stbHint = statusBar();
    stbHint->setObjectName(QStringLiteral("stbHint"));
    lblZoom = new QLabel(stbHint);
    lblZoom->setObjectName(QStringLiteral("lblZoom"));
    stbHint->addPermanentWidget(lblZoom);
    lblZoom->hide();

    dlgOpen = new TPictureDialog(this, QFileDialog::AcceptOpen, QString::fromUtf8(OpenFilter));
    dlgOpen->setObjectName(QStringLiteral("dlgOpen"));
    dlgSave = new TPictureDialog(this, QFileDialog::AcceptSave, QString::fromUtf8(SaveFilter));
    dlgSave->setObjectName(QStringLiteral("dlgSave"));

    FormCreate();
}

TfrmMain::~TfrmMain() = default;

QSize TfrmMain::DesignedSize() const
{
    const double scale = screen()->logicalDotsPerInch() / DesignDpi;
    const QSize designed(qRound(DesignWidth * scale), qRound(DesignHeight * scale));
    // The design left room for every tool button at its own resolution; here the buttons'
    // size follows the style and the screen's scale, so the window widens to keep them all
    // in sight rather than behind the tool bar's extension button.
    return designed.expandedTo(QSize(tlbMain->sizeHint().width(), 0));
}

QAction* TfrmMain::CreateAction(const TActionDefinition& definition)
{
    auto* action = new QAction(QString::fromUtf8(definition.Caption), this);
    action->setObjectName(QString::fromUtf8(definition.Name));
    action->setProperty("category", QString::fromUtf8(definition.Category));
    action->setProperty("imageIndex", definition.ImageIndex);
    if (definition.Shortcut.key() != Qt::Key_unknown)
        action->setShortcut(QKeySequence(definition.Shortcut));
    if (definition.ImageIndex >= 0)
        action->setIcon(actionIcon(definition.ImageIndex));
    setHint(action, QString::fromUtf8(definition.Hint));
    action->setEnabled(definition.Enabled);
    action->setCheckable(definition.Checkable);
    const auto execute = definition.Execute;
    connect(action, &QAction::triggered, this, [this, execute] { Guarded([&] { (this->*execute)(); }); });
    this->*definition.Action = action;
    return action;
}

void TfrmMain::CreateActions()
{
    grpColorMode = new QActionGroup(this);
    grpColorMode->setExclusive(true);
    for (const TActionDefinition& definition : ActionDefinitions)
        aclMain.push_back(CreateAction(definition));
    for (QAction* mode : {actColor2, actColor4, actSimple2, actMonoTone})
        grpColorMode->addAction(mode);
    // Shortcuts work whatever is shown.
    addActions(QList<QAction*>(aclMain.begin(), aclMain.end()));
}

void TfrmMain::CreateAddedActions()
{
    for (const TActionDefinition& definition : AddedActionDefinitions)
        CreateAction(definition);
    // "+" is a shifted key on most keyboards (on Japanese ones over ";"): Ctrl with the
    // unshifted key zooms in as well.
    actZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
                             QKeySequence(Qt::CTRL | Qt::Key_Semicolon)});
}

void TfrmMain::CreateMenus()
{
    const auto menuItem = [this](QMenu* menu, const char* name, const char* caption, const char* hint,
                                 void (TfrmMain::*click)()) {
        QAction* item = menu->addAction(QString::fromUtf8(caption));
        item->setObjectName(QString::fromUtf8(name));
        setHint(item, QString::fromUtf8(hint));
        connect(item, &QAction::triggered, this, [this, click] { Guarded([&] { (this->*click)(); }); });
        return item;
    };
    QMenuBar* mnuMain = menuBar();
    mnuMain->setObjectName(QStringLiteral("mnuMain"));

    mnuFile = mnuMain->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuFile->addAction(actOpen);
    mnuFile->addAction(actSave);
    mnuFile->addSeparator();
    mnuFileBack = mnuFile->addMenu(QStringLiteral("背景に設定(&B)"));
    mnuFileBack->setObjectName(QStringLiteral("mnuFileBack"));
    mnuFileBack->addAction(actWallCenter);
    mnuFileBack->addAction(actWallStretch);
    mnuFileBack->addAction(actWallTile);
    mnuFile->addSeparator();
    mnuFileExit =
        menuItem(mnuFile, "mnuFileExit", "終了(&E)", "終了|このｱﾌﾟﾘｹｰｼｮﾝを終了します。", &TfrmMain::mnuFileExitClick);

    mnuEdit = mnuMain->addMenu(QStringLiteral("編集(&E)"));
    mnuEdit->setObjectName(QStringLiteral("mnuEdit"));
    mnuEdit->addAction(actCopy);
    mnuEdit->addAction(actPaste);
    connect(mnuEdit, &QMenu::aboutToShow, this, [this] { Guarded([this] { mnuEditClick(); }); });

    mnuView = mnuMain->addMenu(QStringLiteral("表示(&V)"));
    mnuView->setObjectName(QStringLiteral("mnuView"));
    mnuView->addActions({actColor2, actColor4, actSimple2, actMonoTone});
    mnuView->addSeparator();
    mnuView->addActions({actRandom, actReDraw});
    mnuView->addSeparator();
    mnuView->addAction(actColorsSet);
    mnuView->addSeparator();
    mnuView->addActions({actPreShadeOff, actMedian, actShadeOff});
    mnuView->addSeparator();
    mnuViewToolbar = menuItem(mnuView, "mnuViewToolbar", "ﾂｰﾙﾊﾞｰ(&T)", "ﾂｰﾙﾊﾞｰの表示／非表示を切り替えます。",
                              &TfrmMain::mnuViewToolbarClick);
    mnuViewToolbar->setCheckable(true);
    mnuViewStatusbar = menuItem(mnuView, "mnuViewStatusbar", "ｽﾃｰﾀｽﾊﾞｰ(&S)", "ｽﾃｰﾀｽﾊﾞｰの表示／非表示を切り替えます。",
                                &TfrmMain::mnuViewStatusbarClick);
    mnuViewStatusbar->setCheckable(true);

    mnuHelp = mnuMain->addMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuHelpHelp =
        menuItem(mnuHelp, "mnuHelpHelp", "ﾍﾙﾌﾟ(&H)", "ﾍﾙﾌﾟ|ﾌﾞﾗｳｻﾞでﾍﾙﾌﾟﾌｧｲﾙを開きます。", &TfrmMain::mnuHelpHelpClick);
    mnuHelpAbout = menuItem(mnuHelp, "mnuHelpAbout", "ﾊﾞｰｼﾞｮﾝ情報(&A)...",
                            "ﾊﾞｰｼﾞｮﾝ情報|このｿﾌﾄのﾊﾞｰｼﾞｮﾝ情報を表示します。", &TfrmMain::mnuHelpAboutClick);
}

void TfrmMain::CreateToolBar()
{
    tlbMain = new QToolBar(this);
    tlbMain->setObjectName(QStringLiteral("tlbMain"));
    tlbMain->setMovable(false);
    tlbMain->setFloatable(false);
    tlbMain->setIconSize(QSize(16, 16));
    addToolBar(Qt::TopToolBarArea, tlbMain);

    const auto button = [this](QAction* action, const char* name) {
        tlbMain->addAction(action);
        tlbMain->widgetForAction(action)->setObjectName(QString::fromUtf8(name));
    };
    button(actOpen, "tlbOpen");
    button(actSave, "tlbSave");
    tlbMain->addSeparator()->setObjectName(QStringLiteral("ToolButton1"));
    button(actCopy, "ToolButton2");
    button(actPaste, "ToolButton3");
    tlbMain->addSeparator()->setObjectName(QStringLiteral("ToolButton4"));
    button(actColor2, "tlbColor2");
    button(actColor4, "tlbColor4");
    button(actSimple2, "tlbSimple2");
    button(actMonoTone, "tlbMonoTone");
    tlbMain->addSeparator()->setObjectName(QStringLiteral("ToolButton6"));
    button(actPreShadeOff, "tlbPreShadeOff");
    tlbMain->addSeparator()->setObjectName(QStringLiteral("ToolButton7"));
    button(actRandom, "tlbRandom");
    button(actReDraw, "tlbReDraw");
    tlbMain->addSeparator()->setObjectName(QStringLiteral("ToolButton5"));
    button(actMedian, "tlbMedian");
    button(actShadeOff, "tlbShadeOff");
    button(actColorsSet, "tlbColorsSet");
    // The median button shows no tool tip; its long hint still reaches the status bar.
    tlbMain->widgetForAction(actMedian)->installEventFilter(this);
}

void TfrmMain::FormCreate()
{
    setAcceptDrops(true);

    try {
        Settings = std::make_unique<TMottelRegistry>();
    } catch (...) {
        // Go on with the defaults and say why once the window is up; with no store, nothing
        // is written back at the end, so the stored values stay as they are.
        QMetaObject::invokeMethod(
            this, [error = std::current_exception()] { Guarded([&] { std::rethrow_exception(error); }); },
            Qt::QueuedConnection);
    }

    SetToolBarShown(!Settings || Settings->ShowToolBar);
    SetStatusBarShown(!Settings || Settings->ShowStatusBar);
    if (Settings)
        Conversion = Settings->Conversion;
    switch (Conversion.ColorMode) {
    case cmSimple2: actSimple2->setChecked(true); break;
    case cmColor4: actColor4->setChecked(true); break;
    case cmMonoTone: actMonoTone->setChecked(true); break;
    default: actColor2->setChecked(true); break;
    }
    actMedian->setChecked(Conversion.IsMedian);
    actPreShadeOff->setChecked(Conversion.IsPreShadeOff);
    actShadeOff->setChecked(Conversion.IsShadeOff);
    actRandom->setChecked(Conversion.IsRandom);
    actKeepAlpha->setChecked(Conversion.KeepAlpha);
    if (Settings)
        Zoom = TZoom::FromStored(Settings->Zoom);
    actZoomFit->setChecked(Zoom.IsFit());
    if (Settings)
        RestoreBounds();
    FirstActivation = true;

    // Qt tells every change of the clipboard; there is no viewer chain to join or repair.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { Guarded([this] { WMDrawClipboard(); }); });
    // Quitting the application without closing the window still saves the settings.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { Guarded([this] { FormDestroy(); }); });

    mnuFileBack->setEnabled(false);
    SourceBitmap = TBitmap();
}

void TfrmMain::RestoreBounds()
{
    QSize size = this->size();
    if (Settings->Width > 0)
        size.setWidth(Settings->Width);
    if (Settings->Height > 0)
        size.setHeight(Settings->Height);
    // Bounds saved on a larger screen, or on one that is gone, would open the window where
    // nobody can see it. The stored values stay as they are until the window saves its own.
    const QRect bounds = keptOnScreen(QRect(QPoint(Settings->X, Settings->Y), size));
    resize(bounds.size());
    move(bounds.topLeft());
}

void TfrmMain::FormActivate()
{
    if (FirstActivation) {
        // Cleared before the open: every return of the focus comes here, and a file that
        // cannot be opened would otherwise be tried, and its error shown, again and again.
        FirstActivation = false;
        if (arguments_.size() > 1)
            OpenPicture(arguments_[1]);
    }
    UpdatePasteAction();
}

void TfrmMain::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    const std::unique_ptr<TMottelRegistry> settings = std::move(Settings);
    if (!settings)
        return;
    settings->ShowToolBar = !tlbMain->isHidden();
    settings->ShowStatusBar = !stbHint->isHidden();
    settings->Conversion = Conversion;
    settings->Zoom = Zoom.Stored();
    // The bounds of the normal window, also when it is minimised or maximised now.
    const bool normal = !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    const QRect client = normal || !normalGeometry().isValid() ? geometry() : normalGeometry();
    // X and Y are the outer corner, as move() takes it; the size is the window's own.
    const QPoint frame = geometry().topLeft() - pos();
    settings->Width = client.width();
    settings->Height = client.height();
    settings->X = client.x() - frame.x();
    settings->Y = client.y() - frame.y();
    settings->Flush();
}

bool TfrmMain::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::StatusTip: DisplayHint(static_cast<QStatusTipEvent*>(event)->tip()); return true;
    case QEvent::WindowActivate: Guarded([this] { FormActivate(); }); break;
    case QEvent::WindowDeactivate:
        // A key held when the focus left is released elsewhere.
        Guarded([this] { ReleaseOriginalKey(); });
        break;
    default: break;
    }
    return QMainWindow::event(event);
}

// Desktops that do not give a new window the focus would never activate it; the first showing
// counts as the first activation for the command line.
void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Another screen may have another pixel density, which the zoom's device pixels follow.
    if (QWindow* window = windowHandle(); window != nullptr && !screenFollowed_) {
        screenFollowed_ = true;
        connect(window, &QWindow::screenChanged, this, [this] { Guarded([this] { SetZoom(Zoom); }); });
    }
    if (FirstActivation)
        QMetaObject::invokeMethod(
            this, [this] { Guarded([this] { FormActivate(); }); }, Qt::QueuedConnection);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // A load or save finishes first; the user closes the window again after it.
    if (busy_ > 0) {
        event->ignore();
        return;
    }
    Guarded([this] { FormDestroy(); });
    event->accept();
}

void TfrmMain::DisplayHint(const QString& hint)
{
    stbHint->showMessage(hint);
}

void TfrmMain::SetToolBarShown(bool shown)
{
    mnuViewToolbar->setChecked(shown);
    tlbMain->setVisible(shown);
}

void TfrmMain::SetStatusBarShown(bool shown)
{
    mnuViewStatusbar->setChecked(shown);
    stbHint->setVisible(shown);
}

// The menu item has already changed its check mark when the click arrives.
void TfrmMain::mnuViewToolbarClick()
{
    SetToolBarShown(mnuViewToolbar->isChecked());
}

void TfrmMain::mnuViewStatusbarClick()
{
    SetStatusBarShown(mnuViewStatusbar->isChecked());
}

void TfrmMain::mnuFileExitClick()
{
    close();
}

void TfrmMain::RenderPicture(const TBitmap& source)
{
    if (&source == &SourceBitmap)
        showConverted(SourceBitmap, SourceAlpha, false);
    else
        RenderPicture(TBitmap(source), TBitmap());
}

void TfrmMain::RenderPicture(TBitmap&& source, TBitmap&& alphaMask)
{
    showConverted(source, alphaMask, true);
}

void TfrmMain::showConverted(TBitmap& source, TBitmap& alphaMask, bool newSource)
{
    const TWaitCursor wait;
    // Random dots start from a state taken here, so that the command line can repeat them.
    TConversionSettings settings = Conversion;
    if (settings.IsRandom)
        settings.Seed = ClockSeed();
    TBitmap working(source);
    ConvertPicture(working, alphaMask, settings);
    // Everything that can fail happens before the first change.
    imgRovod->SetPicture(std::move(working), settings.KeepAlpha ? alphaMask : TBitmap());
    if (newSource) {
        SourceBitmap = std::move(source);
        SourceAlpha = std::move(alphaMask);
        SourceFileName.clear();
        originalStale_ = true;
    }
    ShownConversion = settings;
    actSave->setEnabled(true);
    actCopy->setEnabled(true);
    actReDraw->setEnabled(true);
    actCopyCommand->setEnabled(true);
    mnuFileBack->setEnabled(true);
    Guarded([this] {
        SetZoom(Zoom);
        UpdateShownPicture();
    });
}

void TfrmMain::SetColorMode(TColorMode mode)
{
    Conversion.ColorMode = mode;
    RenderPicture(SourceBitmap);
}

// The switch's check mark has already changed when the command arrives; the state follows it.
void TfrmMain::ToggleSwitch(QAction* action, bool& state)
{
    state = action->isChecked();
    RenderPicture(SourceBitmap);
}

void TfrmMain::actColor2Execute()
{
    actColor2->setChecked(true);
    SetColorMode(cmColor2);
}

void TfrmMain::actColor4Execute()
{
    actColor4->setChecked(true);
    SetColorMode(cmColor4);
}

void TfrmMain::actSimple2Execute()
{
    actSimple2->setChecked(true);
    SetColorMode(cmSimple2);
}

void TfrmMain::actMonoToneExecute()
{
    actMonoTone->setChecked(true);
    SetColorMode(cmMonoTone);
}

void TfrmMain::actRandomExecute()
{
    ToggleSwitch(actRandom, Conversion.IsRandom);
}

void TfrmMain::actPreShadeOffExecute()
{
    ToggleSwitch(actPreShadeOff, Conversion.IsPreShadeOff);
}

void TfrmMain::actMedianExecute()
{
    ToggleSwitch(actMedian, Conversion.IsMedian);
}

void TfrmMain::actShadeOffExecute()
{
    ToggleSwitch(actShadeOff, Conversion.IsShadeOff);
}

void TfrmMain::actReDrawExecute()
{
    RenderPicture(SourceBitmap);
}

namespace {

// For the life of one load or save: the status bar tells the work and, where the codec reports
// it, how far it has got, and the window keeps painting meanwhile. The user's input waits until
// the work is done; busy tells the window's own handlers that it runs.
class TProgressLine {
public:
    TProgressLine(QStatusBar* bar, const QString& work, int& busy) : bar_(bar), work_(work), busy_(busy)
    {
        ++busy_;
        Show(work_);
    }
    ~TProgressLine()
    {
        --busy_;
        bar_->clearMessage();
    }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    TProgressEvent Handler()
    {
        return [this](TGraphic&, TProgressStage, int percent, bool, const TRect&, const std::string&) {
            if (percent != percent_) {
                percent_ = percent;
                Show(QStringLiteral("%1 %2%").arg(work_).arg(percent));
            }
        };
    }

private:
    void Show(const QString& text)
    {
        bar_->showMessage(text);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    QStatusBar* bar_;
    QString work_;
    int& busy_;
    int percent_ = -1;
};

} // namespace

void TfrmMain::OpenPicture(const QString& fileName)
{
    const TWaitCursor wait;
    TSourcePicture source;
    {
        TProgressLine progress(stbHint, QStringLiteral("画像ﾌｧｲﾙを読み込んでいます..."), busy_);
        source = LoadSourcePicture(localFileName(fileName), progress.Handler());
    }
    RenderPicture(std::move(source.Bitmap), std::move(source.AlphaMask));
    SourceFileName = QFileInfo(fileName).absoluteFilePath();
}

void TfrmMain::actOpenExecute()
{
    if (dlgOpen->exec() == QDialog::Accepted)
        OpenPicture(dlgOpen->FileName());
}

void TfrmMain::actSaveExecute()
{
    if (dlgSave->exec() == QDialog::Accepted)
        SavePicture(dlgSave->FileName(), dlgSave->FilterIndex());
}

void TfrmMain::SavePicture(const QString& fileName, int filterIndex)
{
    const std::string typedName = localFileName(fileName);
    const int fileType = GetFileType(typedName, filterIndex);
    const std::string name = AddDefaultExt(typedName, fileType);
    const TWaitCursor wait;
    TProgressLine progress(stbHint, QStringLiteral("画像ﾌｧｲﾙを保存しています..."), busy_);
    // Both writers go through a temporary file in the target folder that replaces the target
    // only when complete: a failed save leaves an existing file as it was.
    const TBitmap& alphaMask = imgRovod->AlphaMask();
    if (fileType == FileTypePng) {
        TDOZORU png;
        png.Assign(imgRovod->Picture());
        if (!alphaMask.Empty()) {
            png.AlphaBitmap = alphaMask;
            png.HasAlpha = true;
        }
        png.OnProgress = progress.Handler();
        png.SaveToFile(name);
    } else if (!alphaMask.Empty()) {
        TSafeFileWriter writer(name);
        WriteBmpWithAlpha(writer.Stream(), imgRovod->Picture(), alphaMask);
        writer.Commit();
    } else {
        TSafeFileWriter writer(name);
        WriteBmp(writer.Stream(), imgRovod->Picture());
        writer.Commit();
    }
}

void TfrmMain::actCopyExecute()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (imgRovod->Image().isNull())
        clipboard->clear();
    else
        clipboard->setImage(imgRovod->Image());
}

void TfrmMain::actPasteExecute()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasImage())
        return;
    const TWaitCursor wait;
    const QImage image = clipboard->image();
    if (image.isNull())
        throw EConvertError("未対応のクリップボード データです");
    RenderPicture(BitmapOfImage(image), AlphaMaskOfImage(image));
}

void TfrmMain::UpdatePasteAction()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    actPaste->setEnabled(data && data->hasImage());
}

void TfrmMain::mnuEditClick()
{
    UpdatePasteAction();
}

void TfrmMain::WMDrawClipboard()
{
    UpdatePasteAction();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (busy_ > 0)
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event)
{
    if (busy_ > 0)
        return;
    event->acceptProposedAction();
    // Opened once the drop has finished, so that an error message does not hold up the
    // program the file came from.
    const QList<QUrl> urls = event->mimeData()->urls();
    QMetaObject::invokeMethod(
        this, [this, urls] { Guarded([&] { WMDropFiles(urls); }); }, Qt::QueuedConnection);
}

void TfrmMain::WMDropFiles(const QList<QUrl>& urls)
{
    // Only the first file counts; its full name, however long, is opened.
    if (!urls.isEmpty() && urls.first().isLocalFile())
        OpenPicture(urls.first().toLocalFile());
}

void TfrmMain::wheelEvent(QWheelEvent* event)
{
    FormMouseWheel(event);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip && watched == tlbMain->widgetForAction(actMedian))
        return true;
    if (event->type() == QEvent::Wheel) {
        FormMouseWheel(static_cast<QWheelEvent*>(event));
        return true;
    }
    if (watched == slbMain && event->type() == QEvent::Resize && Zoom.IsFit())
        Guarded([this] { SetZoom(Zoom); });
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormMouseWheel(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        FormMouseWheelZoom(event);
        return;
    }
    const QPoint delta = event->angleDelta();
    const bool sideways = (event->modifiers() & Qt::ShiftModifier) || (delta.y() == 0 && delta.x() != 0);
    wheelRest_ += delta.y() != 0 ? delta.y() : delta.x();
    const int notches = wheelRest_ / WheelNotch;
    wheelRest_ -= notches * WheelNotch;
    // Wheel up (away from the user) moves towards the start; the bar keeps within its range.
    QScrollBar* bar = sideways ? slbMain->horizontalScrollBar() : slbMain->verticalScrollBar();
    bar->setValue(bar->value() - notches * bar->singleStep());
    event->accept();
}

} // namespace mottel
