/*
 * Runs the main window through its designed actions, menus and tool bar, its settings file across
 * window lifetimes, and the opening, dropping, pasting and saving of pictures. It also covers
 * progress during long work, scrolling, zooming, transparency, and the copied command line, which
 * a shell runs and which must write the same file as the window. initTestCase moves the settings
 * folder into a temporary directory, installs Qt's Japanese texts and the PNG format, collects
 * reported errors in errors_ and writes two BMP pictures into work_. init removes the settings
 * file and empties the clipboard and errors_, so each test starts as a first run. Tests reach the
 * window's private state through TfrmMainTestAccess and compare what it shows with
 * expectedPicture.
 */
#include "app/DotSizeDialog.h"
#include "app/ErrorHandler.h"
#include "app/Main.h"
#include "app/PictureDialog.h"
#include "app/PictureView.h"
#include "app/QtTranslation.h"
#include "app/ZoomedImage.h"
#include "engine/ImageEffect.h"
#include "pipeline/Conversion.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/MemoryBudget.h"
#include "png/DOZORU.h"
#include "support/Files.h"
#include "support/ModalWatcher.h"
#include "support/Pixels.h"

#include "MainWindowAccess.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace mottel;
using mottel::test::samePixels;

namespace {

// The folder of the shared test pictures, fixed at build time by a macro. The photos, pngsuite and
// testpngs subfolders are read from it.
const QString TestData = QStringLiteral(MOTTEL_TESTDATA_DIR);

// A 24-bit picture whose every pixel differs from its neighbours, so that each filter and
// mode leaves its own trace.
TBitmap gradient(int width, int height)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            // Blue runs from 0 at the left to 255 at the right, and green does the same from top
            // to bottom; std::max(1, ...) keeps a one-pixel side from dividing by zero. With width
            // 40, x = 39 gives 39 * 255 / 39 = 255 and x = 20 gives 130. Red steps by 7 across and
            // 13 down, so neighbours also differ in red.
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            row[3 * x + 2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
        }
    }
    return bitmap;
}

// A PNG file's bytes with the time stamp's data blanked, since it records the moment of saving.
QByteArray withoutTimeStamp(QByteArray png)
{
    // Skips the eight-byte signature. Each chunk is then a big-endian four-byte length, a
    // four-byte type, the data and a four-byte CRC, hence the step of 12 + length and the stop
    // once fewer than 12 bytes remain.
    qsizetype at = 8;
    while (at + 12 <= png.size()) {
        // Each char passes through std::uint8_t before widening, so a byte such as 0x80 counts as
        // 128 rather than as a negative value.
        const auto byte = [&](qsizetype i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[i])); };
        const qsizetype length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
        if (png.mid(at + 4, 4) == "tIME")
            png.replace(at + 8, length + 4, QByteArray(length + 4, '\0')); // the data and its CRC
        // A tIME chunk has 7 data bytes, so 11 bytes are zeroed and the scan moves on by 19.
        at += 12 + length;
    }
    return png;
}

QByteArray readFile(const QString& fileName)
{
    const test::Bytes bytes = test::readFile(QFile::encodeName(fileName).toStdString());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// Counts the events of one type that reach an object.
class TEventCounter : public QObject {
public:
    // Installs itself as an event filter on the watched object at construction. eventFilter
    // returns false, so counting does not stop any event from reaching that object.
    TEventCounter(QObject* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
    int Count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            ++Count;
        return false;
    }

private:
    QEvent::Type type_;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // The settings folder for every window of the run; initTestCase sets it as XDG_CONFIG_HOME.
    QTemporaryDir configHome_;
    // Holds the pictures written by initTestCase and the files that single tests write.
    QTemporaryDir work_;
    QStringList errors_;
    QString picture_;      // 40 x 30 BMP
    QString otherPicture_; // 20 x 10 BMP

    // Where the window is expected to keep its settings under the temporary config home; init
    // deletes this file before each test.
    QString iniPath() const { return configHome_.filePath(QStringLiteral("Ketlow/Mottel.ini")); }
    QString workFile(const QString& name) const { return work_.filePath(name); }

    // By default only the program name is passed, so no picture opens from the command line.
    std::unique_ptr<TfrmMain> newWindow(const QStringList& arguments = {QStringLiteral("mottel")})
    {
        return std::make_unique<TfrmMain>(arguments);
    }

    static void writeBmp(const QString& fileName, TBitmap bitmap)
    {
        bitmap.SaveToFile(QFile::encodeName(fileName).toStdString());
    }

    void writeIni(const QByteArray& text)
    {
        // The folder is created first in case no window has made it yet; Truncate replaces any
        // earlier content.
        QDir().mkpath(QFileInfo(iniPath()).absolutePath());
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // What the window should show: the kept source run through the shared conversion routine.
    static TBitmap expectedPicture(const TfrmMainTestAccess& ui)
    {
        // Converts a copy, so the window's kept source is left as it was.
        TBitmap picture(ui.SourceBitmap());
        ConvertPicture(picture, ui.Conversion());
        return picture;
    }

    static void closeWindow(std::unique_ptr<TfrmMain>& window)
    {
        // Closes before destroying, so whatever the window does when closed or destroyed, such as
        // writing its settings, has happened before the caller reads the settings file.
        window->close();
        window.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(configHome_.isValid() && work_.isValid());
        // The settings of the test's own, never the user's.
        qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
        // Qt's own texts in Japanese, as the program block has them.
        QVERIFY(InstallQtTranslation());
        // Registers the PNG codec used to open and save the .png files below.
        RegisterPngFormat();
        // Errors are collected instead of shown, so no message box blocks a test.
        SetErrorReporter([this](const QString& message) { errors_ << message; });
        picture_ = workFile(QStringLiteral("picture.bmp"));
        // The 40 x 30 and the 20 x 10 pictures are written once and shared by the tests.
        writeBmp(picture_, gradient(40, 30));
        otherPicture_ = workFile(QStringLiteral("other.bmp"));
        writeBmp(otherPicture_, gradient(20, 10));
    }

    void init()
    {
        errors_.clear();
        // Deleting the settings file makes each window of the next test start as on a first run.
        // Clearing the clipboard keeps anything from an earlier test from being pasted.
        QFile::remove(iniPath());
        QGuiApplication::clipboard()->clear();
    }

    // A test fails here if it leaves an override cursor set, including tests whose loads or saves
    // fail.
    void cleanup() { QVERIFY(!QGuiApplication::overrideCursor()); }

    // Each of the seventeen designed actions is checked in the order of the window's action list.
    // The checks cover its category and image index properties, caption, shortcut, enabled state,
    // tool tip and status tip. It must have an icon exactly when its image index is not -1.
    void actionsStartAsDesigned()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        struct Expected {
            QAction* action;
            const char* category;
            const char* caption;
            QKeySequence shortcut;
            int image;
            bool enabled;
            const char* toolTip;
            const char* statusTip;
        };
        const Expected table[] = {
            {ui.actOpen, "ファイル", "開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O), 0, true, "開く",
             "画像ﾌｧｲﾙを開いて点画に変換します。"},
            {ui.actSave, "ファイル", "保存(&S)...", QKeySequence(Qt::CTRL | Qt::Key_S), 1, false, "保存",
             "画像ﾌｧｲﾙを保存します。"},
            {ui.actWallCenter, "ファイル", "中央に表示(&C)", {}, -1, true, "中央に表示", "背景>中央に表示します。"},
            {ui.actWallStretch,
             "ファイル",
             "拡大して表示(&S)",
             {},
             -1,
             true,
             "拡大して表示",
             "背景>拡大して表示します。"},
            {ui.actWallTile, "ファイル", "並べて表示(&T)", {}, -1, true, "並べて表示", "背景>並べて表示します。"},
            {ui.actCopy, "編集", "ｺﾋﾟｰ(&C)", QKeySequence(Qt::CTRL | Qt::Key_C), 2, false, "ｺﾋﾟｰ",
             "画像をｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰします。"},
            {ui.actPaste, "編集", "貼り付け(&P)", QKeySequence(Qt::CTRL | Qt::Key_V), 3, true, "貼り付け",
             "ｸﾘｯﾌﾟﾎﾞｰﾄﾞから画像を読み込みます。"},
            {ui.actColor2, "表示", "&2色表示", {}, 4, true, "2色表示", "2色で表示します。"},
            {ui.actColor4, "表示", "&4色表示", {}, 5, true, "4色表示", "4色で表示します。"},
            {ui.actSimple2, "表示", "単純2色(&S)", {}, 8, true, "単純2色", "単純2色で表示します。"},
            {ui.actMonoTone, "表示", "モノトーン(&M)", {}, 9, true, "モノトーン", "モノトーンで表示します。"},
            {ui.actRandom,
             "表示",
             "ランダム(&R)",
             {},
             11,
             true,
             "ランダム",
             "描画をランダムで行います。2色表示と4色表示の時のみ意味があります。"},
            {ui.actReDraw,
             "表示",
             "再描画(&R)",
             {},
             10,
             false,
             "再描画",
             "再描画します。ランダムが有効の時のみ意味があります。"},
            {ui.actColorsSet, "表示", "色の設定(&C)", {}, 7, true, "色の設定", "利用する色を設定します。"},
            {ui.actPreShadeOff,
             "表示",
             "事前にぼかす(&P)",
             {},
             6,
             true,
             "事前にぼかす",
             "画像をぼかしてから処理します。"},
            {ui.actMedian,
             "表示",
             "メジアンフィルタ(&M)",
             {},
             12,
             true,
             "メジアンフィルタ",
             "メジアンフィルタをかけます。"},
            {ui.actShadeOff, "表示", "ぼかす(&S)", {}, 6, true, "ぼかす", "画像をぼかします。"},
        };
        // The window carries exactly these actions, so an action added without a row here fails
        // the count.
        QCOMPARE(ui.aclMain.size(), std::size(table));
        for (std::size_t i = 0; i < std::size(table); ++i) {
            const Expected& expected = table[i];
            QAction* action = expected.action;
            QCOMPARE(ui.aclMain[i], action);
            QCOMPARE(action->property("category").toString(), QString::fromUtf8(expected.category));
            QCOMPARE(action->text(), QString::fromUtf8(expected.caption));
            QCOMPARE(action->shortcut(), expected.shortcut);
            QCOMPARE(action->property("imageIndex").toInt(), expected.image);
            QCOMPARE(action->icon().isNull(), expected.image < 0);
            QCOMPARE(action->isEnabled(), expected.enabled);
            QCOMPARE(action->toolTip(), QString::fromUtf8(expected.toolTip));
            QCOMPARE(action->statusTip(), QString::fromUtf8(expected.statusTip));
        }
        QVERIFY(ui.actColor2->isChecked());
        // The four display modes form one exclusive group, so checking one unchecks the others.
        QCOMPARE(ui.actColor2->actionGroup()->actions(),
                 (QList<QAction*>{ui.actColor2, ui.actColor4, ui.actSimple2, ui.actMonoTone}));
        QVERIFY(ui.actColor2->actionGroup()->isExclusive());
        QVERIFY(!ui.mnuFileBack->isEnabled());
        QCOMPARE(window->windowTitle(), QStringLiteral("Mottel"));
        // At twice the density the icon is drawn from its own 32 x 32 art, not enlarged.
        for (QAction* action : ui.aclMain) {
            const int index = action->property("imageIndex").toInt();
            if (index < 0)
                continue;
            const QString name = QStringLiteral(":/icons/action%1").arg(index, 2, 10, QLatin1Char('0'));
            // Both sides are converted to one format with a device pixel ratio of 1, so the
            // comparison sees only the pixels.
            const auto pixels = [](QImage image) {
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(1.0);
                return image;
            };
            QCOMPARE(pixels(action->icon().pixmap(QSize(16, 16), 1.0).toImage()),
                     pixels(QImage(name + QStringLiteral(".png"))));
            // At ratio 2 the 16 x 16 icon must equal the separate @2x art pixel for pixel.
            QCOMPARE(pixels(action->icon().pixmap(QSize(16, 16), 2.0).toImage()),
                     pixels(QImage(name + QStringLiteral("@2x.png"))));
        }
    }

    // QFileDialog's own widget names and its button box are used to read the texts of the open and
    // save dialogs. This needs the widget-based dialogs rather than the platform's.
    void qtsOwnDialogsSpeakJapanese()
    {
        auto window = newWindow();
        const auto buttons = [](QWidget* dialog) {
            QStringList texts;
            for (const QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
                texts << button->text();
            return texts;
        };
        const auto label = [](QWidget* dialog, const char* name) {
            return dialog->findChild<QLabel*>(QLatin1String(name))->text();
        };
        auto* open = window->findChild<TPictureDialog*>(QStringLiteral("dlgOpen"));
        QCOMPARE(open->windowTitle(), QStringLiteral("開く"));
        QCOMPARE(label(open, "lookInLabel"), QStringLiteral("アドレス:"));
        QCOMPARE(label(open, "fileNameLabel"), QStringLiteral("ファイル名(&N):"));
        QCOMPARE(label(open, "fileTypeLabel"), QStringLiteral("ファイルの種類:"));
        QCOMPARE(buttons(open), QStringList({"開く(&O)", "キャンセル"}));
        auto* save = window->findChild<TPictureDialog*>(QStringLiteral("dlgSave"));
        QCOMPARE(save->windowTitle(), QStringLiteral("名前を付けて保存"));
        QCOMPARE(buttons(save), QStringList({"保存(&S)", "キャンセル"}));

        // The colour dialog and the line edit's standard context menu are made directly, since Qt
        // provides them and the window does not. Only a few known texts must appear among the
        // picker's labels and buttons.
        QColorDialog picker;
        QCOMPARE(picker.windowTitle(), QStringLiteral("色を選択"));
        QStringList pickerTexts;
        for (const QLabel* text : picker.findChildren<QLabel*>())
            pickerTexts << text->text();
        for (const QAbstractButton* button : picker.findChildren<QAbstractButton*>())
            pickerTexts << button->text();
        for (const char* text : {"基本カラー(&B)", "スクリーンの色を取得(&P)", "キャンセル"})
            QVERIFY2(pickerTexts.contains(QString::fromUtf8(text)), text);
        // Edit boxes' context menus too.
        QLineEdit edit;
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QVERIFY(menu->actions().first()->text().startsWith(QStringLiteral("元に戻す(&U)")));
    }

    void menusAndToolBarAreInTheirOrder()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        // A separator reads as "-", an item that opens a submenu reads as the submenu's object
        // name, and any other item reads as its own object name.
        const auto names = [](const QList<QAction*>& actions) {
            QStringList result;
            for (QAction* action : actions)
                result << (action->isSeparator() ? QStringLiteral("-")
                           : action->menu()      ? action->menu()->objectName()
                                                 : action->objectName());
            return result;
        };
        QCOMPARE(names(window->menuBar()->actions()), QStringList({"mnuFile", "mnuEdit", "mnuView", "mnuHelp"}));
        QCOMPARE(ui.mnuFile->title(), QStringLiteral("ﾌｧｲﾙ(&F)"));
        QCOMPARE(ui.mnuEdit->title(), QStringLiteral("編集(&E)"));
        QCOMPARE(ui.mnuView->title(), QStringLiteral("表示(&V)"));
        QCOMPARE(ui.mnuHelp->title(), QStringLiteral("ﾍﾙﾌﾟ(&H)"));
        QCOMPARE(ui.mnuFileBack->title(), QStringLiteral("背景に設定(&B)"));
        QCOMPARE(names(ui.mnuFile->actions()),
                 QStringList({"actOpen", "actSave", "-", "mnuFileBack", "-", "mnuFileExit"}));
        QCOMPARE(names(ui.mnuFileBack->actions()), QStringList({"actWallCenter", "actWallStretch", "actWallTile"}));
        // The designed items, then the commands added since.
        QCOMPARE(names(ui.mnuEdit->actions()), QStringList({"actCopy", "actPaste", "-", "actCopyCommand"}));
        QCOMPARE(names(ui.mnuView->actions()), QStringList({"actColor2",
                                                            "actColor4",
                                                            "actSimple2",
                                                            "actMonoTone",
                                                            "-",
                                                            "actRandom",
                                                            "actReDraw",
                                                            "-",
                                                            "actColorsSet",
                                                            "-",
                                                            "actPreShadeOff",
                                                            "actMedian",
                                                            "actShadeOff",
                                                            "-",
                                                            "mnuViewToolbar",
                                                            "mnuViewStatusbar",
                                                            "-",
                                                            "actZoomFit",
                                                            "actZoom100",
                                                            "actZoomIn",
                                                            "actZoomOut",
                                                            "-",
                                                            "actShowOriginal",
                                                            "-",
                                                            "actDotSize",
                                                            "actKeepAlpha"}));
        QCOMPARE(names(ui.mnuHelp->actions()), QStringList({"mnuHelpHelp", "mnuHelpAbout"}));
        QCOMPARE(ui.mnuFileExit->text(), QStringLiteral("終了(&E)"));
        QCOMPARE(ui.mnuHelpAbout->text(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
        // The tool bar holds fourteen actions. The wallpaper commands and the commands added since
        // the design are not on it.
        QCOMPARE(names(ui.tlbMain->actions()),
                 QStringList({"actOpen", "actSave", "-", "actCopy", "actPaste", "-", "actColor2", "actColor4",
                              "actSimple2", "actMonoTone", "-", "actPreShadeOff", "-", "actRandom", "actReDraw", "-",
                              "actMedian", "actShadeOff", "actColorsSet"}));
    }

    void hintsGoToToolTipsAndStatusBar()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget* open = ui.tlbMain->widgetForAction(ui.actOpen);
        QWidget* median = ui.tlbMain->widgetForAction(ui.actMedian);

        // An enter event reaches the button as it does when the mouse moves over it. The status
        // bar must then show that action's status tip.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(open, &enter);
        QCOMPARE(ui.stbHint->currentMessage(), QStringLiteral("画像ﾌｧｲﾙを開いて点画に変換します。"));
        QApplication::sendEvent(median, &enter);
        QCOMPARE(ui.stbHint->currentMessage(), QStringLiteral("メジアンフィルタをかけます。"));
        // A menu shows the hint of the item under the mouse through the menu bar that opened it.
        ui.mnuViewToolbar->showStatusText(window->menuBar());
        QCOMPARE(ui.stbHint->currentMessage(), QStringLiteral("ﾂｰﾙﾊﾞｰの表示／非表示を切り替えます。"));

        // Hides any tool tip and waits until it is gone before asking, so the result belongs to
        // this button's help event alone. An empty string means no tool tip appeared.
        const auto toolTipOf = [](QWidget* button) {
            QToolTip::hideText();
            QTest::qWaitFor([] { return !QToolTip::isVisible(); });
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(button, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The median button shows no tool tip, while Open and the blur button do. Median is asked
        // both before and after Open, so a tip left over from Open cannot pass for its own.
        QCOMPARE(toolTipOf(median), QString());
        QCOMPARE(toolTipOf(open), QStringLiteral("開く"));
        QCOMPARE(toolTipOf(median), QString());
        QCOMPARE(toolTipOf(ui.tlbMain->widgetForAction(ui.actShadeOff)), QStringLiteral("ぼかす"));
        QToolTip::hideText();
    }

    void firstRunUsesTheDesignAndDefaults()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        QVERIFY(!ui.tlbMain->isHidden() && ui.mnuViewToolbar->isChecked());
        QVERIFY(!ui.stbHint->isHidden() && ui.mnuViewStatusbar->isChecked());
        // Without a settings file the window uses the two-colour mode with all four switches off,
        // the designed size at the origin, the default grey ramp, and an automatic threshold of
        // 128.
        QCOMPARE(ui.Conversion().ColorMode, 2);
        QVERIFY(ui.actColor2->isChecked());
        for (QAction* action : {ui.actRandom, ui.actPreShadeOff, ui.actMedian, ui.actShadeOff})
            QVERIFY(action->isCheckable() && !action->isChecked());
        QCOMPARE(window->size(), ui.DesignedSize());
        QCOMPARE(window->pos(), QPoint(0, 0));
        QCOMPARE(ui.Conversion().Colors[2], 0xAAAAAA);
        QVERIFY(ui.Conversion().IsAutoThreshold);
        QCOMPARE(ui.Conversion().Threshold, 128);
    }

    void settingsSurviveTwoWindowLifetimes()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        window->show();
        // Each change below is one the settings file must carry: both bars hidden, the simple
        // two-colour mode, median and random on, one colour, the size and the position.
        ui.mnuViewToolbar->trigger();
        ui.mnuViewStatusbar->trigger();
        ui.actSimple2->trigger();
        ui.actMedian->trigger();
        ui.actRandom->trigger();
        ui.Conversion().Colors[1] = 0x123456;
        window->resize(500, 400);
        window->move(30, 40);
        closeWindow(window);
        const QByteArray stored = readFile(iniPath());
        // Gray1=1193046 is 0x123456 written in decimal, and ColorNum=-2 is the simple two-colour
        // mode, as ColorMode -2 below shows.
        QVERIFY(stored.contains("ShowToolBar=0\n") && stored.contains("ColorNum=-2\n"));
        QVERIFY(stored.contains("Width=500\n") && stored.contains("Gray1=1193046\n"));

        // A second window reads the same file and must come back as it was changed above.
        auto again = newWindow();
        const TfrmMainTestAccess againUi(*again);
        QVERIFY(againUi.tlbMain->isHidden() && !againUi.mnuViewToolbar->isChecked());
        QVERIFY(againUi.stbHint->isHidden() && !againUi.mnuViewStatusbar->isChecked());
        QCOMPARE(againUi.Conversion().ColorMode, -2);
        QVERIFY(againUi.actSimple2->isChecked() && !againUi.actColor2->isChecked());
        QVERIFY(againUi.Conversion().IsMedian && againUi.actMedian->isChecked());
        QVERIFY(againUi.Conversion().IsRandom && againUi.actRandom->isChecked());
        QVERIFY(!againUi.Conversion().IsShadeOff && !againUi.actShadeOff->isChecked());
        QCOMPARE(again->size(), QSize(500, 400));
        QCOMPARE(again->pos(), QPoint(30, 40));
        QCOMPARE(againUi.Conversion().Colors[1], 0x123456);
        againUi.mnuViewToolbar->trigger();
        QVERIFY(!againUi.tlbMain->isHidden());
        closeWindow(again);
    }

    void savedSizeOfZeroKeepsTheDesign()
    {
        // A width of 0 and a height of -5 are not taken, so the designed size stays, while the
        // position 20, 30 is still used.
        writeIni("[Form]\nWidth=0\nHeight=-5\nX=20\nY=30\n");
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        QCOMPARE(window->size(), ui.DesignedSize());
        QCOMPARE(window->pos(), QPoint(20, 30));
    }

    void everyToolButtonIsInSightAtTheFirstRunSize()
    {
        // CTest runs this again at the screen scales 1.25, 1.5 and 2.
        auto window = newWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const auto* toolBar = window->findChild<QToolBar*>(QStringLiteral("tlbMain"));
        // At the first-run size the button of every action that is not a separator must be
        // visible.
        for (QAction* action : toolBar->actions())
            if (!action->isSeparator())
                QVERIFY2(toolBar->widgetForAction(action)->isVisible(), qPrintable(action->objectName()));
        // Nothing waits behind the extension button.
        const auto* extension = toolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        // Qt names the tool bar's overflow button qt_toolbar_ext_button. It must be missing or
        // hidden, so no action can be reached only through it.
        QVERIFY(extension == nullptr || !extension->isVisible());
    }

    void windowIsKeptOnTheScreen_data()
    {
        // An invalid QSize in the size column means the window is expected to take the screen's
        // available size.
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QSize>("size");
        QTest::newRow("saved on a larger screen")
            << QByteArray("Width=500\nHeight=400\nX=5000\nY=4000\n") << QSize(500, 400);
        QTest::newRow("left of and above the screen")
            << QByteArray("Width=500\nHeight=400\nX=-20\nY=-30\n") << QSize(500, 400);
        QTest::newRow("larger than the screen") << QByteArray("Width=5000\nHeight=4000\nX=10\nY=10\n") << QSize();
    }

    void windowIsKeptOnTheScreen()
    {
        QFETCH(QByteArray, form);
        QFETCH(QSize, size);
        writeIni("[Form]\n" + form);
        auto window = newWindow();
        const QRect available = window->screen()->availableGeometry();
        // Whatever was stored, the rectangle of the window's position and size must lie inside the
        // available area. A window stored at 5000, 4000 is moved back, one at -20, -30 is moved
        // in, and one of 5000 x 4000 is shrunk.
        QVERIFY(available.contains(QRect(window->pos(), window->size())));
        if (size.isValid())
            QCOMPARE(window->size(), size);
        else
            QCOMPARE(window->size(), available.size());
        // The stored bounds stay until the window saves its own.
        QCOMPARE(readFile(iniPath()), "[Form]\n" + form);
    }

    void settingsThatCannotBeLoadedAreNeverOverwritten()
    {
        // The third line is no key=value pair, so the file fails to load as a whole: ColorNum=4 is
        // not taken and the mode stays at its default of 2.
        const QByteArray stored = "[View]\nColorNum=4\nnot a setting\n";
        writeIni(stored);
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        QCOMPARE(ui.Conversion().ColorMode, 2);
        QTRY_COMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].contains(QStringLiteral("3 行目")));
        // A change that would otherwise be saved is made before closing, yet the file must still
        // hold exactly the bytes written above.
        ui.actMonoTone->trigger();
        closeWindow(window);
        QCOMPARE(readFile(iniPath()), stored);
    }

    void everyModeAndSwitchReconvertsTheSource()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(picture_);
        const TBitmap source = ui.SourceBitmap();
        QCOMPARE(source.Width(), 40);
        const TBitmap first = ui.imgRovod->Picture();
        QVERIFY(samePixels(first, expectedPicture(ui)));

        // Each mode must end with its action checked, the shown picture equal to the source
        // converted under the new settings, and the source untouched. Color2 comes last, which
        // returns to the starting mode.
        for (QAction* mode : {ui.actColor4, ui.actSimple2, ui.actMonoTone, ui.actColor2}) {
            mode->trigger();
            QVERIFY(mode->isChecked());
            QVERIFY(samePixels(ui.imgRovod->Picture(), expectedPicture(ui)));
            QVERIFY(samePixels(ui.SourceBitmap(), source));
        }
        QCOMPARE(ui.Conversion().ColorMode, 2);
        for (QAction* action : {ui.actPreShadeOff, ui.actMedian, ui.actShadeOff}) {
            action->trigger();
            QVERIFY(action->isChecked());
            QVERIFY(samePixels(ui.imgRovod->Picture(), expectedPicture(ui)));
            // Turning each filter off again must give back the first picture pixel for pixel.
            action->trigger();
            QVERIFY(!action->isChecked());
            // Converted from the kept source, never from the picture shown before.
            QVERIFY(samePixels(ui.imgRovod->Picture(), first));
        }
        QVERIFY(!ui.Conversion().IsPreShadeOff && !ui.Conversion().IsMedian && !ui.Conversion().IsShadeOff);
        ui.actMonoTone->trigger();
        const TBitmap mono = ui.imgRovod->Picture();
        // Random leaves the monotone picture as it was.
        ui.actRandom->trigger();
        QVERIFY(ui.Conversion().IsRandom);
        QVERIFY(samePixels(ui.imgRovod->Picture(), mono));
        // A redraw converts again but leaves the kept source untouched.
        ui.actReDraw->trigger();
        QVERIFY(samePixels(ui.SourceBitmap(), source));
    }

    void modeWithoutPictureEnablesTheOutputCommands()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        // Choosing a mode before any picture is open reports nothing and shows an empty picture.
        // Save, Copy, ReDraw and the background submenu still become enabled.
        ui.actColor4->trigger();
        QVERIFY(errors_.isEmpty());
        QVERIFY(ui.imgRovod->Picture().Empty());
        for (QAction* action : {ui.actSave, ui.actCopy, ui.actReDraw})
            QVERIFY(action->isEnabled());
        QVERIFY(ui.mnuFileBack->isEnabled());
    }

    void openDialogOpensThePicture()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        // The first filter lists every readable extension. FilterIndex counts from 1, and
        // ActivePatterns gives the patterns of the chosen filter: index 3 gives *.jpeg and *.jpg.
        QCOMPARE(ui.dlgOpen->nameFilters(),
                 QStringList({"画像ファイル (*.bmp;*.jpeg;*.jpg;*.png)", "ビットマップ (*.bmp)",
                              "jpegファイル(*.jpeg;*.jpg)", "PNGファイル(*.png)"}));
        QCOMPARE(ui.dlgOpen->FilterIndex(), 1);
        QCOMPARE(ui.dlgOpen->ActivePatterns(), QStringList({"*.bmp", "*.jpeg", "*.jpg", "*.png"}));
        ui.dlgOpen->SetFilterIndex(3);
        QCOMPARE(ui.dlgOpen->ActivePatterns(), QStringList({"*.jpeg", "*.jpg"}));
        ui.dlgOpen->SetFilterIndex(1);

        bool previewed = false;
        // The trigger below runs the dialog modally and returns only when it closes. The answering
        // steps are therefore queued on a zero-delay timer, and they run inside the dialog's own
        // event loop.
        QTimer::singleShot(0, window.get(), [&] {
            ui.dlgOpen->selectFile(picture_);
            // The selected picture is previewed beside the list.
            const auto* size = ui.dlgOpen->findChild<QLabel*>(QStringLiteral("previewSize"));
            const auto* preview = ui.dlgOpen->findChild<QLabel*>(QStringLiteral("preview"));
            // As when the user moves to the file in the list.
            emit ui.dlgOpen->currentChanged(picture_);
            // The preview shows the picture at its size, with the size in parentheses. A file that
            // is no picture clears both the label text and the image.
            previewed = size->text() == QStringLiteral("(40 x 30)") && preview->pixmap().size() == QSize(40, 30);
            emit ui.dlgOpen->currentChanged(workFile(QStringLiteral("notes.txt")));
            previewed = previewed && size->text().isEmpty() && preview->pixmap().isNull();
            static_cast<QDialog*>(ui.dlgOpen)->accept();
        });
        ui.actOpen->trigger();
        QVERIFY(previewed);
        QVERIFY(errors_.isEmpty());
        QCOMPARE(ui.SourceBitmap().Width(), 40);
        // A successful open enables the output commands.
        QVERIFY(ui.actSave->isEnabled() && ui.actCopy->isEnabled() && ui.actReDraw->isEnabled());
    }

    void picturesOfEachFormatOpen()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        const QString upperJpeg = workFile(QStringLiteral("photo.JPG"));
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        // The upper-case .JPG extension must still be recognised as JPEG.
        QFile::remove(upperJpeg);
        QVERIFY(QFile::copy(TestData + QStringLiteral("/photos/coins_gray_progressive.jpg"), upperJpeg));
        ui.OpenPicture(upperJpeg);
        QVERIFY(ui.SourceBitmap().Width() > 0);
        ui.OpenPicture(TestData + QStringLiteral("/pngsuite/basn2c08.png"));
        QCOMPARE(ui.SourceBitmap().Width(), 32);
        QVERIFY(samePixels(ui.imgRovod->Picture(), expectedPicture(ui)));
    }

    void droppingOpensTheFirstFileByItsFullName()
    {
        // A full name far beyond 259 characters.
        QString folder = work_.path();
        // Each step adds 61 characters, a slash and 60 letters, until the folder name reaches 300.
        while (folder.size() < 300)
            folder += QStringLiteral("/") + QString(60, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(folder));
        const QString longName = folder + QStringLiteral("/first.bmp");
        writeBmp(longName, gradient(12, 9));

        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        QMimeData data;
        // Three files are dropped, and only the first, the 12 x 9 picture with the long name, must
        // open.
        data.setUrls(
            {QUrl::fromLocalFile(longName), QUrl::fromLocalFile(picture_), QUrl::fromLocalFile(otherPicture_)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        // The window must accept the drag when it enters.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        // QTRY is used because the dropped file may be opened later through the event loop.
        QTRY_COMPARE(ui.SourceBitmap().Width(), 12);
        QCOMPARE(ui.SourceBitmap().Height(), 9);
        QVERIFY(errors_.isEmpty());
    }

    void commandLinePictureOpensOnceAtFirstActivation()
    {
        const QString fileName = workFile(QStringLiteral("argument.bmp"));
        writeBmp(fileName, gradient(40, 30));
        auto window = newWindow({QStringLiteral("mottel"), fileName});
        const TfrmMainTestAccess ui(*window);
        // The picture named on the command line is not opened by the constructor. It opens once
        // the shown window is first activated.
        QVERIFY(ui.SourceBitmap().Empty());
        window->show();
        QTRY_COMPARE(ui.SourceBitmap().Width(), 40);
        QVERIFY(!ui.FirstActivation());

        // Later activations do not open it again.
        writeBmp(fileName, gradient(20, 10));
        // The file is rewritten at 20 x 10, so a second opening on this activation would change
        // the width to 20.
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &activate);
        // A short wait gives any queued opening the chance to run before the check.
        QTest::qWait(10);
        QCOMPARE(ui.SourceBitmap().Width(), 40);
        QVERIFY(errors_.isEmpty());
    }

    void failedCommandLinePictureIsReportedOnce()
    {
        auto window = newWindow({QStringLiteral("mottel"), workFile(QStringLiteral("missing.bmp"))});
        window->show();
        // The missing file is reported once, at the first activation; a later activation adds no
        // second report.
        QTRY_COMPARE(errors_.size(), 1);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &activate);
        QTest::qWait(10);
        QCOMPARE(errors_.size(), 1);
    }

    void picturesThatCannotOpenAreReportedAndChangeNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown extension")
            << QStringLiteral("notes.txt") << QStringLiteral("拡張子 .txt の画像形式は処理できません");
        QTest::newRow("no extension") << QStringLiteral("noextension")
                                      << QStringLiteral("拡張子 . の画像形式は処理できません");
        // An empty message means only that some non-empty error must be reported, whatever its
        // wording.
        QTest::newRow("missing file") << QStringLiteral("missing.bmp") << QString();
        QTest::newRow("not a bitmap") << QStringLiteral("broken.bmp") << QString();
    }

    void picturesThatCannotOpenAreReportedAndChangeNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Both bad files are written afresh for every row: a text file, and a file that starts
        // with the BMP signature but holds nothing else of a bitmap.
        QFile text(workFile(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        QFile broken(workFile(QStringLiteral("broken.bmp")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("BM not really");
        broken.close();

        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(picture_);
        const TBitmap shown = ui.imgRovod->Picture();
        // Through the open dialog, so the error takes the program's one way to the user.
        QTimer::singleShot(0, window.get(), [&] {
            ui.dlgOpen->selectFile(workFile(name));
            static_cast<QDialog*>(ui.dlgOpen)->accept();
        });
        ui.actOpen->trigger();
        QCOMPARE(errors_.size(), 1);
        if (!message.isEmpty())
            QCOMPARE(errors_[0], message);
        QVERIFY(errors_[0].size() > 0);
        // The earlier 40 x 30 source and its picture stay as they were.
        QCOMPARE(ui.SourceBitmap().Width(), 40);
        QVERIFY(samePixels(ui.imgRovod->Picture(), shown));
    }

    void copyThenPasteConvertsTheShownPicture()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(picture_);
        const TBitmap shown = ui.imgRovod->Picture();
        // Copy puts the shown 40 x 30 picture on the clipboard. Paste becomes enabled once the
        // clipboard reports the change, hence QTRY.
        ui.actCopy->trigger();
        QTRY_VERIFY(ui.actPaste->isEnabled());
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(40, 30));
        ui.actPaste->trigger();
        QVERIFY(errors_.isEmpty());
        // The pasted image, which is the converted picture, becomes the new source and is
        // converted once more.
        QVERIFY(samePixels(ui.SourceBitmap(), shown));
        QVERIFY(samePixels(ui.imgRovod->Picture(), expectedPicture(ui)));
        // The pasted picture is the source from now on.
        ui.actMonoTone->trigger();
        QVERIFY(samePixels(ui.SourceBitmap(), shown));
    }

    // An opened or pasted picture becomes the source without a copy of it: the picture read and
    // the converted one are the only rasters made, which a budget of two rasters shows.
    void openingOrPastingMakesNoThirdRaster()
    {
        // Used only for its RowBytes, so the budget matches the rows of a 40 x 30 raster.
        TBitmap raster;
        raster.SetSize(40, 30);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        QGuiApplication::clipboard()->setImage(image);
        // The same clipboard image serves both passes: the first opens the file, the second
        // pastes.
        for (const bool paste : {false, true}) {
            auto window = newWindow();
            const TfrmMainTestAccess ui(*window);
            QTRY_VERIFY(ui.actPaste->isEnabled());
            // The budget is exactly two 40 x 30 rasters, 2 * RowBytes * 30 bytes. While the scope
            // is open, going past it is expected to throw, and the catch turns that into a test
            // failure.
            TMemoryBudget budget(2 * raster.RowBytes() * static_cast<std::uint64_t>(raster.Height()));
            {
                const TMemoryBudget::Scope scope(budget, 0);
                try {
                    if (paste)
                        ui.actPaste->trigger();
                    else
                        ui.OpenPicture(picture_);
                } catch (const Exception& e) {
                    QFAIL(e.what());
                }
            }
            QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
            QCOMPARE(ui.SourceBitmap().Width(), 40);
            QVERIFY(samePixels(ui.imgRovod->Picture(), expectedPicture(ui)));
        }
    }

    void pastingAnImageConvertsIt()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        QImage image(7, 5, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        QGuiApplication::clipboard()->setImage(image);
        QTRY_VERIFY(ui.actPaste->isEnabled());
        ui.actPaste->trigger();
        QCOMPARE(ui.SourceBitmap().Width(), 7);
        // The source stores each pixel as blue, green, red, so the colour 200, 100, 50 has 50 as
        // its first byte and 200 as its third.
        QCOMPARE(ui.SourceBitmap().ScanLine(0)[0], 50); // blue first
        QCOMPARE(ui.SourceBitmap().ScanLine(0)[2], 200);
    }

    void pasteFollowsTheClipboard()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        QClipboard* clipboard = QGuiApplication::clipboard();
        // Text on the clipboard disables paste, an image enables it, and clearing disables it
        // again; each change arrives through the event loop.
        clipboard->setText(QStringLiteral("text"));
        QTRY_VERIFY(!ui.actPaste->isEnabled());
        clipboard->setImage(QImage(3, 3, QImage::Format_RGB32));
        QTRY_VERIFY(ui.actPaste->isEnabled());
        clipboard->clear();
        QTRY_VERIFY(!ui.actPaste->isEnabled());

        // Opening the Edit menu and activating the window check again.
        ui.actPaste->setEnabled(true);
        // Paste is forced on by hand before each check, so only the re-check on opening the Edit
        // menu or on activation can turn it off.
        emit ui.mnuEdit->aboutToShow();
        QVERIFY(!ui.actPaste->isEnabled());
        ui.actPaste->setEnabled(true);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &activate);
        QVERIFY(!ui.actPaste->isEnabled());
        // Paste with nothing to paste does nothing.
        ui.actPaste->setEnabled(true);
        // Triggered despite an empty clipboard, paste must leave the source empty.
        ui.actPaste->trigger();
        QVERIFY(ui.SourceBitmap().Empty());
    }

    void savingFollowsExtensionThenFilter_data()
    {
        // The columns are the name as typed, the filter index (1 for BMP, 2 for PNG), the file
        // expected on disk, and its first bytes.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("magic");
        const QByteArray png("\x89PNG", 4);
        QTest::newRow("out, PNG filter") << "out" << 2 << "out.png" << png;
        QTest::newRow("out, BMP filter") << "out" << 1 << "out.bmp" << QByteArray("BM");
        // The name under the dotted folder is written exactly as typed, with no extension added,
        // in the PNG format of the filter.
        QTest::newRow("dotted folder") << "my.pictures/out" << 2 << "my.pictures/out" << png;
        // A .png or .bmp extension, in either case, chooses the format over the filter. Any other
        // extension is kept, and the filter chooses the format.
        QTest::newRow("out.PNG, BMP filter") << "out.PNG" << 1 << "out.PNG" << png;
        QTest::newRow("out.bmp, PNG filter") << "out.bmp" << 2 << "out.bmp" << QByteArray("BM");
        QTest::newRow("other extension") << "out.gif" << 2 << "out.gif" << png;
    }

    void savingFollowsExtensionThenFilter()
    {
        QFETCH(QString, typed);
        QFETCH(int, filterIndex);
        QFETCH(QString, written);
        QFETCH(QByteArray, magic);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("my.pictures")));
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(picture_);
        ui.SavePicture(folder.filePath(typed), filterIndex);
        const QByteArray bytes = readFile(folder.filePath(written));
        QVERIFY(bytes.startsWith(magic));
        // What was written reads back as the shown picture.
        std::unique_ptr<TGraphic> loaded;
        // The reader is chosen by the written file's first bytes. Both readers load into a TBitmap
        // at 24 bits for the comparison.
        if (magic == "BM") {
            auto bitmap = std::make_unique<TBitmap>();
            bitmap->LoadFromFile(QFile::encodeName(folder.filePath(written)).toStdString());
            loaded = std::move(bitmap);
        } else {
            auto png = std::make_unique<TDOZORU>();
            png->LoadFromFile(QFile::encodeName(folder.filePath(written)).toStdString());
            loaded = std::move(png);
        }
        TBitmap pixels;
        loaded->AssignTo(pixels);
        pixels.SetPixelFormat(TPixelFormat::pf24bit);
        QVERIFY(samePixels(pixels, ui.imgRovod->Picture()));
        // QDir::Files lists no folders, so the count is 1 for a file written at the top and 0 when
        // the file went into my.pictures. Hidden makes any hidden file left beside it count too.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), written.contains('/') ? 0 : 1);
    }

    void saveDialogReturnsTheNameAsTyped()
    {
        QTemporaryDir folder;
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(picture_);
        // The save dialog offers BMP, then PNG, and opens on BMP.
        QCOMPARE(ui.dlgSave->nameFilters(), QStringList({"ビットマップ (*.bmp)", "PNGファイル(*.png)"}));
        QCOMPARE(ui.dlgSave->FilterIndex(), 1);
        QTimer::singleShot(0, window.get(), [&] {
            ui.dlgSave->setDirectory(folder.path());
            // Choosing the PNG filter and typing out with no extension must write out.png.
            ui.dlgSave->SetFilterIndex(2);
            ui.dlgSave->selectFile(folder.filePath(QStringLiteral("out")));
            static_cast<QDialog*>(ui.dlgSave)->accept();
        });
        ui.actSave->trigger();
        QVERIFY(errors_.isEmpty());
        QVERIFY(readFile(folder.filePath(QStringLiteral("out.png"))).startsWith("\x89PNG"));
    }

    void saveDialogGivesTheChosenTypesExtension_data()
    {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("BMP, as the dialog opens") << 1 << "out.bmp" << QByteArray("BM");
        QTest::newRow("PNG, chosen in the list") << 2 << "out.png" << QByteArray("\x89PNG", 4);
    }

    void saveDialogGivesTheChosenTypesExtension()
    {
        QFETCH(int, filterIndex);
        QFETCH(QString, written);
        QFETCH(QByteArray, magic);
        // In a folder with a dot in its name, as a home folder such as /home/jane.doe, the
        // save command adds no extension of its own: the dialog must.
        QTemporaryDir temporary;
        const QString folder = temporary.filePath(QStringLiteral("jane.doe"));
        QVERIFY(QDir().mkpath(folder));
        auto window = newWindow();
        TfrmMainTestAccess(*window).OpenPicture(picture_);
        auto* dialog = window->findChild<TPictureDialog*>(QStringLiteral("dlgSave"));
        QTimer::singleShot(0, window.get(), [&] {
            dialog->setDirectory(folder);
            if (filterIndex != 1) {
                // The file type combo box is QFileDialog's own. Setting its index and emitting
                // activated does what a user's choice in the list does.
                auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                types->setCurrentIndex(filterIndex - 1);
                emit types->activated(filterIndex - 1);
            }
            // The name is typed bare, so the dialog has to add the extension of the chosen type.
            dialog->selectFile(QStringLiteral("out"));
            static_cast<QDialog*>(dialog)->accept();
        });
        window->findChild<QAction*>(QStringLiteral("actSave"))->trigger();
        QVERIFY(errors_.isEmpty());
        // Exactly one file must exist, the one with the type's extension.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{written});
        QVERIFY(readFile(QDir(folder).filePath(written)).startsWith(magic));
    }

    void unusableFilterIndexWritesNothing()
    {
        QTemporaryDir folder;
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(picture_);
        try {
            // Index 3 names no save format. SavePicture throws ERangeError with this message, and
            // the folder stays empty.
            ui.SavePicture(folder.filePath(QStringLiteral("out.gif")), 3);
            QFAIL("saved with filter 3");
        } catch (const ERangeError& error) {
            QCOMPARE(QString::fromStdString(error.Message()), QStringLiteral("Invalid index number(3) at GetFileType"));
        }
        QVERIFY(QDir(folder.path()).isEmpty());
    }

    void failedSaveLeavesTheOldFile()
    {
        QTemporaryDir folder;
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        // As a BMP, the pixels alone take 200 * 200 * 3 = 120 000 bytes, far past the limit set
        // below.
        writeBmp(workFile(QStringLiteral("large.bmp")), gradient(200, 200));
        ui.OpenPicture(workFile(QStringLiteral("large.bmp")));
        for (const char* name : {"old.bmp", "old.png"}) {
            const QString target = folder.filePath(QString::fromLatin1(name));
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the old file");
            old.close();

            // Files may not grow past 4 KiB: the picture does not fit.
            std::signal(SIGXFSZ, SIG_IGN);
            // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. With
            // the signal ignored, the write fails instead and the save reports an error. The old
            // limit is restored right after the trigger returns.
            rlimit previous{};
            getrlimit(RLIMIT_FSIZE, &previous);
            rlimit small = previous;
            small.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &small);
            QTimer::singleShot(0, window.get(), [&] {
                ui.dlgSave->selectFile(target);
                static_cast<QDialog*>(ui.dlgSave)->accept();
            });
            ui.actSave->trigger();
            setrlimit(RLIMIT_FSIZE, &previous);

            QCOMPARE(errors_.size(), 1);
            errors_.clear();
            // The failed save must leave the old file's bytes as they were, with no other file
            // beside it, hidden ones included.
            QCOMPARE(readFile(target), QByteArray("the old file"));
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
            QFile::remove(target);
        }
    }

    void longLoadsAndSavesShowTheirProgress()
    {
        // Large enough for the PNG codec to report its progress many times.
        const QString large = workFile(QStringLiteral("large.png"));
        {
            // 1200 x 900 pixels, written through the program's own PNG class.
            TDOZORU png;
            png.Assign(gradient(1200, 900));
            png.SaveToFile(QFile::encodeName(large).toStdString());
        }
        auto window = newWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* statusBar = window->findChild<QStatusBar*>(QStringLiteral("stbHint"));
        // Counts paints of the status bar, which can only happen while the work runs if events are
        // handled during it.
        TEventCounter paints(statusBar, QEvent::Paint);
        // The percent at the end of a progress line, else -1.
        const auto percentOf = [](const QString& message) {
            // For a message ending "57%", the last space-separated word is 57%, which is chopped
            // to 57. A message not ending in % gives -1.
            return message.endsWith(QLatin1Char('%')) ? message.section(QLatin1Char(' '), -1).chopped(1).toInt() : -1;
        };
        QStringList shown;
        bool triedHalfway = false;
        bool refused = false;
        connect(statusBar, &QStatusBar::messageChanged, this, [&](const QString& message) {
            shown << message;
            // Acts once, at the first progress message of 50 % or more.
            if (triedHalfway || percentOf(message) < 50)
                return;
            // Halfway the user closes the window and drops a file on it: both wait.
            triedHalfway = true;
            QCloseEvent close;
            QApplication::sendEvent(window.get(), &close);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(otherPicture_)});
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &enter);
            // While the work runs, the close event must stay unaccepted and the drag must be
            // refused.
            refused = !close.isAccepted() && !enter.isAccepted();
        });
        // The percents of one kind of work's progress messages, in the order they were shown.
        const auto percents = [&](const QString& work) {
            QList<int> result;
            for (const QString& message : shown)
                if (message.startsWith(work + QLatin1Char(' ')) && percentOf(message) >= 0)
                    result << percentOf(message);
            return result;
        };

        TfrmMainTestAccess(*window).OpenPicture(large);
        QCOMPARE(TfrmMainTestAccess(*window).SourceBitmap().Width(), 1200);
        const QString reading = QStringLiteral("画像ﾌｧｲﾙを読み込んでいます...");
        // The first message is the bare reading text and the last is an empty one that clears the
        // bar. Between them come more than ten percents that rise to 100.
        QCOMPARE(shown.value(0), reading);
        QList<int> steps = percents(reading);
        QVERIFY2(steps.size() > 10 && steps.last() == 100, qPrintable(shown.join(QLatin1Char('|'))));
        QVERIFY(std::is_sorted(steps.begin(), steps.end()));
        QCOMPARE(shown.last(), QString());
        // The window kept painting meanwhile.
        QVERIFY(paints.Count > 0);
        QVERIFY(triedHalfway && refused);
        QVERIFY(window->isVisible());

        shown.clear();
        triedHalfway = false;
        // The same checks for saving, with the flags reset so that the halfway attempt happens
        // again.
        TfrmMainTestAccess(*window).SavePicture(workFile(QStringLiteral("large-out.png")), 2);
        const QString saving = QStringLiteral("画像ﾌｧｲﾙを保存しています...");
        QCOMPARE(shown.value(0), saving);
        steps = percents(saving);
        QVERIFY2(steps.size() > 10 && steps.last() == 100, qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(shown.last(), QString());
        QVERIFY(triedHalfway && refused);
        QVERIFY(window->isVisible());
        QVERIFY(errors_.isEmpty());
    }

    void wheelScrollsEightPixelsANotch()
    {
        // A 900 x 700 picture in a 300 x 250 window gives both scroll bars well over 100 pixels of
        // range.
        writeBmp(workFile(QStringLiteral("wide.bmp")), gradient(900, 700));
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        window->resize(300, 250);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ui.OpenPicture(workFile(QStringLiteral("wide.bmp")));
        QScrollBar* vertical = ui.slbMain->verticalScrollBar();
        QScrollBar* horizontal = ui.slbMain->horizontalScrollBar();
        QTRY_VERIFY(vertical->maximum() > 100 && horizontal->maximum() > 100);

        const auto turn = [&](int delta, Qt::KeyboardModifiers modifiers) {
            QWheelEvent wheel(QPointF(20, 20), window->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(ui.slbMain->viewport(), &wheel);
        };
        // A delta of 120 is one notch. -120 moves down 8, -240 moves two notches to 24, +120 goes
        // back to 16, and +600 would reach -24 but stops at 0.
        turn(-120, Qt::NoModifier); // down, towards the user
        QCOMPARE(vertical->value(), 8);
        turn(-240, Qt::NoModifier);
        QCOMPARE(vertical->value(), 24);
        turn(120, Qt::NoModifier);
        QCOMPARE(vertical->value(), 16);
        turn(600, Qt::NoModifier); // the bar stops at its start
        QCOMPARE(vertical->value(), 0);
        // With Shift held, the same notch scrolls the horizontal bar instead.
        turn(-120, Qt::ShiftModifier);
        QCOMPARE(horizontal->value(), 8);
        QCOMPARE(vertical->value(), 0);
        // Half notches of a fine wheel add up.
        turn(-60, Qt::NoModifier);
        // -60 is half a notch, so nothing moves until a second half completes it, and then the bar
        // moves by 8.
        QCOMPARE(vertical->value(), 0);
        turn(-60, Qt::NoModifier);
        QCOMPARE(vertical->value(), 8);
    }

    void addedCommandsAreDesigned()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        struct Expected {
            QAction* action;
            const char* caption;
            QKeySequence shortcut;
            bool checkable;
            bool enabled;
            const char* toolTip;
        };
        const Expected table[] = {
            {ui.actZoomFit, "ｳｨﾝﾄﾞｳに合わせる(&W)", QKeySequence(Qt::CTRL | Qt::Key_F), true, true, "ｳｨﾝﾄﾞｳに合わせる"},
            {ui.actZoom100, "等倍表示(&1)", QKeySequence(Qt::CTRL | Qt::Key_0), false, true, "等倍表示"},
            {ui.actZoomIn, "拡大(&I)", QKeySequence(Qt::CTRL | Qt::Key_Plus), false, true, "拡大"},
            {ui.actZoomOut, "縮小(&O)", QKeySequence(Qt::CTRL | Qt::Key_Minus), false, true, "縮小"},
            {ui.actShowOriginal, "元の画像(&G)", {}, true, true, "元の画像"},
            {ui.actDotSize, "点の大きさ(&D)...", {}, false, true, "点の大きさ"},
            {ui.actKeepAlpha, "透明部分を残す(&A)", {}, true, true, "透明部分を残す"},
            {ui.actCopyCommand, "ｺﾏﾝﾄﾞﾗｲﾝをｺﾋﾟｰ(&L)", {}, false, false, "ｺﾏﾝﾄﾞﾗｲﾝをｺﾋﾟｰ"},
        };
        // Each added command is checked for its caption, shortcut, being checkable yet unchecked,
        // enabled state, tool tip, and a non-empty status tip with no | in it.
        for (const Expected& expected : table) {
            QAction* action = expected.action;
            QCOMPARE(action->text(), QString::fromUtf8(expected.caption));
            QCOMPARE(action->shortcut(), expected.shortcut);
            QCOMPARE(action->isCheckable(), expected.checkable);
            QCOMPARE(action->isChecked(), false);
            QCOMPARE(action->isEnabled(), expected.enabled);
            QCOMPARE(action->toolTip(), QString::fromUtf8(expected.toolTip));
            QVERIFY(!action->statusTip().isEmpty() && !action->statusTip().contains(QLatin1Char('|')));
            // Not in the designed list, and not on the tool bar: its buttons fill the window.
            QVERIFY(!ui.aclMain.contains(action));
            QVERIFY(!ui.tlbMain->actions().contains(action));
        }
        // Zoom in also has Ctrl+= as a second shortcut.
        QVERIFY(ui.actZoomIn->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Equal)));
        // Nothing in the status bar until a picture is shown.
        QVERIFY(ui.lblZoom->isHidden());
        // Opening a picture enables the command-line copy and shows the zoom label at 100 % for
        // the dots.
        ui.OpenPicture(picture_);
        QVERIFY(ui.actCopyCommand->isEnabled());
        QVERIFY(!ui.lblZoom->isHidden());
        QCOMPARE(ui.lblZoom->text(), QStringLiteral("点画 100%"));
    }

    void dotSizeDialogConvertsInBlocks()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(picture_);
        const TBitmap plain = ui.imgRovod->Picture();
        // Queues the answer for the next dot size dialog: it checks the title and the spin box's
        // range of 1 to 64, sets the size, then accepts or rejects.
        const auto answer = [](int size, bool ok) {
            whenModalShown<TfrmDotSize>([size, ok](TfrmDotSize* dialog) {
                QCOMPARE(dialog->windowTitle(), QStringLiteral("点の大きさ"));
                auto* edit = dialog->findChild<QSpinBox*>(QStringLiteral("edtDotSize"));
                QCOMPARE(edit->minimum(), 1);
                QCOMPARE(edit->maximum(), 64);
                edit->setValue(size);
                ok ? dialog->accept() : dialog->reject();
            });
        };
        answer(3, true);
        ui.actDotSize->trigger();
        QCOMPARE(ui.Conversion().DotSize, 3);
        QVERIFY(samePixels(ui.imgRovod->Picture(), expectedPicture(ui)));
        QVERIFY(!samePixels(ui.imgRovod->Picture(), plain));
        // Each dot a block of 3 x 3 of one colour.
        const TBitmap& shown = ui.imgRovod->Picture();
        // Pixel 2 of row 1 and pixel 0 of row 0 lie in the same 3 x 3 block, so their three bytes
        // match.
        QCOMPARE(std::memcmp(shown.ScanLine(1) + 3 * 2, shown.ScanLine(0), 3), 0);
        // A rejected dialog keeps size 3, and size 1 gives the plain picture back.
        answer(9, false);
        ui.actDotSize->trigger();
        QCOMPARE(ui.Conversion().DotSize, 3);
        answer(1, true);
        ui.actDotSize->trigger();
        QVERIFY(samePixels(ui.imgRovod->Picture(), plain));
        QVERIFY(errors_.isEmpty());
    }

    void randomDotsKeepTheirSeed()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(picture_);
        // There is no seed until random drawing is on.
        QVERIFY(!ui.ShownConversion().Seed);
        ui.actColor4->trigger();
        ui.actRandom->trigger();
        const std::optional<std::uint32_t> seed = ui.ShownConversion().Seed;
        QVERIFY(seed.has_value());
        // The shown dots are the conversion from that state.
        TConversionSettings settings = ui.Conversion();
        // The kept settings plus the shown seed reproduce the shown picture exactly.
        settings.Seed = seed;
        TBitmap expected(ui.SourceBitmap());
        ConvertPicture(expected, settings);
        QVERIFY(samePixels(ui.imgRovod->Picture(), expected));
        // The seed is never stored in the state the window keeps.
        QVERIFY(!ui.Conversion().Seed);
        // After a short wait, a redraw must use a seed other than the first.
        QTest::qWait(2);
        ui.actReDraw->trigger();
        QVERIFY(ui.ShownConversion().Seed != seed);
    }

    void copiedCommandLineMakesTheSavedPicture_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QByteArray>("steps");
        QTest::newRow("defaults") << QStringLiteral("plain.bmp") << QByteArray();
        // The names hold an apostrophe, a leading dash and spaces, which the copied command has to
        // pass through the shell unchanged.
        QTest::newRow("simple, manual threshold, filters")
            << QStringLiteral("it's a picture.bmp") << QByteArray("simple threshold pre median post");
        QTest::newRow("four colours, random, dots, colours")
            << QStringLiteral("-dash.bmp") << QByteArray("color4 random dots colors");
        QTest::newRow("transparent, random, dots")
            << QStringLiteral("astronaut rgba.png") << QByteArray("color2 random dots alpha");
        QTest::newRow("mono, dots") << QStringLiteral("mono.bmp") << QByteArray("mono dots post");
    }

    void copiedCommandLineMakesTheSavedPicture()
    {
        QFETCH(QString, picture);
        QFETCH(QByteArray, steps);
        const QString folder = workFile(QStringLiteral("command line"));
        QVERIFY(QDir().mkpath(folder));
        const QString input = QDir(folder).filePath(picture);
        QFile::remove(input);
        // A .png row copies the RGBA photo; every other row writes a 37 x 23 gradient BMP.
        if (picture.endsWith(QStringLiteral(".png")))
            QVERIFY(QFile::copy(TestData + QStringLiteral("/photos/astronaut_rgba.png"), input));
        else
            writeBmp(input, gradient(37, 23));

        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(input);
        const QList<QByteArray> words = steps.split(' ');
        if (words.contains("simple"))
            ui.actSimple2->trigger();
        if (words.contains("color4"))
            ui.actColor4->trigger();
        if (words.contains("mono"))
            ui.actMonoTone->trigger();
        if (words.contains("threshold")) {
            // A manual threshold of 99 and four chosen colours are set directly in the kept state,
            // and the redraw below converts with them.
            ui.Conversion().IsAutoThreshold = false;
            ui.Conversion().Threshold = 99;
        }
        if (words.contains("colors"))
            ui.Conversion().Colors = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
        if (words.contains("dots"))
            ui.Conversion().DotSize = 3;
        for (const auto& [word, action] : {std::pair{"pre", ui.actPreShadeOff},
                                           {"median", ui.actMedian},
                                           {"post", ui.actShadeOff},
                                           {"alpha", ui.actKeepAlpha},
                                           {"random", ui.actRandom}})
            if (words.contains(word))
                action->trigger();
        // Redraw converts with every change applied before the command line is copied.
        ui.actReDraw->trigger();
        ui.actCopyCommand->trigger();
        const QString command = QGuiApplication::clipboard()->text();
        QVERIFY(command.startsWith(QStringLiteral("mottel-convert ")));
        // The command carries --seed exactly when random drawing is on, so the shell run repeats
        // the same random dots.
        QCOMPARE(command.contains(QStringLiteral("--seed")), words.contains("random"));
        const QString saved = workFile(QStringLiteral("window.png"));
        // The window's picture is saved as PNG, to be compared with the command's output.
        ui.SavePicture(saved, 2);

        // The copied line, run by a shell, writes its output beside the input.
        const QString output =
            QDir(folder).filePath(QFileInfo(picture).completeBaseName() + QStringLiteral("-mottel.png"));
        // The command writes beside its input, under the input's complete base name plus a fixed
        // suffix. The file is removed first so a stale one cannot pass.
        QFile::remove(output);
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The converter's folder goes first on PATH, so the shell finds the converter by the bare
        // name the command starts with.
        environment.insert(QStringLiteral("PATH"), QFileInfo(QStringLiteral(MOTTEL_CONVERT_PATH)).absolutePath()
                                                       + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitCode() == 0, shell.readAllStandardError().constData());
        // The two PNG files must match byte for byte once their tIME data is blanked.
        QCOMPARE(withoutTimeStamp(readFile(output)), withoutTimeStamp(readFile(saved)));
        QVERIFY(!readFile(saved).isEmpty());
    }

    // A pasted picture has no file name, so the copied command names fixed, quoted placeholder
    // input and output files and the two-colour mode.
    void pastedPictureGetsAPlaceholderInTheCommandLine()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QGuiApplication::clipboard()->setImage(image);
        QTRY_VERIFY(ui.actPaste->isEnabled());
        ui.actPaste->trigger();
        ui.actCopyCommand->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral(
                     "mottel-convert --mode color2 'クリップボードの画像.png' 'クリップボードの画像-mottel.png'"));
    }

    void keptTransparencyReachesViewClipboardAndFiles_data()
    {
        QTest::addColumn<QString>("picture");
        // Transparency comes from an alpha channel, from a palette's tRNS entries, and from one
        // transparent colour.
        QTest::newRow("alpha channel") << QStringLiteral("photos/astronaut_rgba.png");
        QTest::newRow("palette transparency") << QStringLiteral("testpngs/palette-8-tRNS.png");
        QTest::newRow("one transparent colour") << QStringLiteral("pngsuite/tbrn2c08.png");
    }

    void keptTransparencyReachesViewClipboardAndFiles()
    {
        QFETCH(QString, picture);
        const QString file = TestData + QLatin1Char('/') + picture;
        // Qt reads the file directly to give the alpha that every output must carry.
        const QImage reference = QImage(file).convertToFormat(QImage::Format_ARGB32);
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        ui.OpenPicture(file);
        // The alpha is kept with the source even while KeepAlpha is off.
        QVERIFY(!ui.SourceAlpha().Empty());
        // Off: as before, the colours alone.
        QVERIFY(ui.imgRovod->AlphaMask().Empty());
        QVERIFY(!ui.imgRovod->Image().hasAlphaChannel());
        QVERIFY(samePixels(ui.imgRovod->Picture(), expectedPicture(ui)));

        ui.actKeepAlpha->trigger();
        QVERIFY(ui.Conversion().KeepAlpha);
        // With KeepAlpha on, the source is first laid over white by its alpha, then converted.
        TBitmap overWhite(ui.SourceBitmap());
        CompositeOverWhite(overWhite, ui.SourceAlpha());
        ConvertPicture(overWhite, ui.Conversion());
        QVERIFY(samePixels(ui.imgRovod->Picture(), overWhite));
        // Compares only alpha: the sizes must match and each pixel's alpha must equal the
        // reference's.
        const auto sameAlpha = [&](const QImage& image) {
            const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
            if (pixels.size() != reference.size())
                return false;
            for (int y = 0; y < pixels.height(); ++y)
                for (int x = 0; x < pixels.width(); ++x)
                    if (qAlpha(pixels.pixel(x, y)) != qAlpha(reference.pixel(x, y)))
                        return false;
            return true;
        };
        QVERIFY(sameAlpha(ui.imgRovod->Image()));
        ui.actCopy->trigger();
        QVERIFY(sameAlpha(QGuiApplication::clipboard()->image()));
        ui.SavePicture(workFile(QStringLiteral("kept.png")), 2);
        ui.SavePicture(workFile(QStringLiteral("kept.bmp")), 1);
        // Both the PNG and the BMP written carry the alpha. Where a pixel is opaque, its blue
        // equals the shown picture's first byte.
        for (const char* name : {"kept.png", "kept.bmp"}) {
            const QImage written(workFile(QString::fromLatin1(name)));
            QVERIFY2(written.hasAlphaChannel() && sameAlpha(written), name);
            const QImage colours = written.convertToFormat(QImage::Format_ARGB32);
            const TBitmap& shown = ui.imgRovod->Picture();
            for (int y = 0; y < shown.Height(); ++y)
                for (int x = 0; x < shown.Width(); ++x)
                    if (qAlpha(colours.pixel(x, y)) == 255)
                        QCOMPARE(qBlue(colours.pixel(x, y)), int(shown.ScanLine(y)[3 * x]));
        }
        // The view draws it over a checkerboard: a fully transparent corner shows it.
        if (qAlpha(reference.pixel(0, 0)) == 0) {
            // Checked only when the top-left pixel is fully transparent. The checkerboard's first
            // square is white at 0, 0, and the next, 8 logical pixels to the right, is 0xCC grey,
            // scaled by the device pixel ratio.
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            const QImage screen = ui.imgRovod->grab().toImage();
            QCOMPARE(screen.pixelColor(0, 0), QColor(0xFF, 0xFF, 0xFF));
            const int ratio = std::max(1, int(std::lround(screen.devicePixelRatio())));
            QCOMPARE(screen.pixelColor(8 * ratio, 0), QColor(0xCC, 0xCC, 0xCC));
        }
        ui.actKeepAlpha->trigger();
        // Turning KeepAlpha off drops the mask again.
        QVERIFY(ui.imgRovod->AlphaMask().Empty());
        QVERIFY(errors_.isEmpty());
    }

    void zoomShowsEachPixelAsASquareOfWholeDevicePixels()
    {
        // CTest runs this again at the screen scales 1.25, 1.5 and 2.
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        window->resize(500, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        writeBmp(workFile(QStringLiteral("small.bmp")), gradient(21, 13));
        ui.OpenPicture(workFile(QStringLiteral("small.bmp")));
        ui.actMonoTone->trigger(); // every pixel its own grey, so that each square shows
        const TBitmap& shown = ui.imgRovod->Picture();
        const double ratio = ui.imgRovod->devicePixelRatioF();
        // Each picture pixel covers a whole number of device pixels: the ratio rounded, at least
        // 1. That gives 1 at scale 1.25 and 2 at scales 1.5 and 2.
        const int full = std::max(1, int(std::lround(ratio)));
        // 100 %, then zoom in twice, gives 1, 2 and 3 times that number.
        for (const auto& [action, factor] : {std::pair{ui.actZoom100, 1}, {ui.actZoomIn, 2}, {ui.actZoomIn, 3}}) {
            action->trigger();
            QCOMPARE(ui.imgRovod->Scale(), double(full * factor));
            const int side = full * factor;
            const QImage screen = ui.imgRovod->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QVERIFY(screen.width() >= shown.Width() * side && screen.height() >= shown.Height() * side);
            for (int y = 0; y < shown.Height() * side; ++y)
                for (int x = 0; x < shown.Width() * side; ++x) {
                    // Every device pixel in the picture's area must have the grey of the picture
                    // pixel it belongs to; in monotone, red equals the stored blue byte.
                    const std::uint8_t grey = shown.ScanLine(y / side)[3 * (x / side)];
                    if (qRed(screen.pixel(x, y)) != grey)
                        QFAIL(qPrintable(QStringLiteral("device pixel %1, %2 at %3 x").arg(x).arg(y).arg(side)));
                }
        }
        // After two zoom steps the label reads 300 %.
        QCOMPARE(ui.lblZoom->text(), QStringLiteral("点画 300%"));
        QVERIFY(errors_.isEmpty());
    }

    void fitShowsTheWholePictureInItsProportions()
    {
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        window->resize(400, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Larger than the window's device pixels at every scale tested, so that it is reduced.
        writeBmp(workFile(QStringLiteral("large.bmp")), gradient(2000, 1100));
        // 2000 x 1100 is larger than the window at every tested scale.
        ui.OpenPicture(workFile(QStringLiteral("large.bmp")));
        ui.actZoomFit->trigger();
        QVERIFY(ui.actZoomFit->isChecked());
        const double ratio = ui.imgRovod->devicePixelRatioF();
        const QSize area = ui.slbMain->contentsRect().size();
        QVERIFY(ui.imgRovod->width() <= area.width() && ui.imgRovod->height() <= area.height());
        // The width fills the area; the height follows it in the picture's proportions.
        QVERIFY(std::abs(ui.imgRovod->width() - area.width()) <= 1);
        QVERIFY(std::abs(ui.imgRovod->height() * 2000.0 / 1100.0 - ui.imgRovod->width()) <= 2.0);
        QCOMPARE(ui.slbMain->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(ui.slbMain->verticalScrollBar()->maximum(), 0);
        QVERIFY(ui.lblZoom->text().endsWith(QStringLiteral("(ｳｨﾝﾄﾞｳに合わせる)")));
        // It follows the window.
        window->resize(700, 500);
        // Fit follows a resize of the window.
        QTRY_VERIFY2(std::abs(ui.imgRovod->width() - ui.slbMain->contentsRect().width()) <= 1,
                     qPrintable(QStringLiteral("%1 in %2 x %3")
                                    .arg(ui.imgRovod->width())
                                    .arg(ui.slbMain->contentsRect().width())
                                    .arg(ui.slbMain->contentsRect().height())));
        // Whatever the width, even where it falls between device pixels, no scroll bar appears.
        for (int width = 601; width <= 604; ++width) {
            // Widths 601 to 604 land on different fractions of a device pixel at non-integer
            // scales, and the picture must stay no wider than the area.
            window->resize(width, 500);
            QTRY_VERIFY(std::abs(ui.imgRovod->width() - ui.slbMain->contentsRect().width()) <= 1);
            QVERIFY(ui.imgRovod->width() <= ui.slbMain->contentsRect().width());
            QCOMPARE(ui.slbMain->horizontalScrollBar()->maximum(), 0);
            QCOMPARE(ui.slbMain->verticalScrollBar()->maximum(), 0);
        }
        // A small picture is enlarged by whole steps only.
        writeBmp(workFile(QStringLiteral("tiny.bmp")), gradient(30, 20));
        ui.OpenPicture(workFile(QStringLiteral("tiny.bmp")));
        // A 30 x 20 picture is enlarged by the largest whole factor that fits. An area of 384 x
        // 250 at ratio 1 gives min(12.8, 12.5), so the scale is 12.
        QCOMPARE(ui.imgRovod->Scale(), std::floor(std::min(ui.slbMain->contentsRect().width() * ratio / 30,
                                                           ui.slbMain->contentsRect().height() * ratio / 20)));
        // Zooming in from fit goes to the level above it.
        ui.actZoom100->trigger();
        // Choosing 100 % leaves fit.
        QVERIFY(!ui.actZoomFit->isChecked());
        QCOMPARE(ui.lblZoom->text(), QStringLiteral("点画 100%"));
    }

    void reducedViewShowsTheMeanOfEachArea()
    {
        // One-pixel black and white dots: below 100 % they read as grey, with no pattern.
        QImage dots(240, 180, QImage::Format_RGB32);
        // A one-pixel black and white checkerboard, whose mean is 127.5.
        for (int y = 0; y < dots.height(); ++y)
            for (int x = 0; x < dots.width(); ++x)
                dots.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        TZoomedImage zoomed(dots);
        for (double scale : {0.5, 1.0 / 3, 0.3, 0.125, 0.07}) {
            // ScaledSize gives the picture's size on screen at that scale, and each scale draws
            // onto its own image.
            const QSize size = TZoomedImage::ScaledSize(dots.size(), scale);
            QImage screen(size, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&screen);
            zoomed.Draw(painter, scale, QRect(QPoint(0, 0), size));
            painter.end();
            // Away from the right and bottom edges every pixel covers whole dots or their halves.
            for (int y = 0; y + 1 < size.height(); ++y)
                for (int x = 0; x + 1 < size.width(); ++x) {
                    // Every pixel but those in the last row and column must be within 10 of 128.
                    const int grey = qRed(screen.pixel(x, y));
                    if (std::abs(grey - 128) > 10)
                        QFAIL(
                            qPrintable(QStringLiteral("%1 at %2, %3 for scale %4").arg(grey).arg(x).arg(y).arg(scale)));
                }
        }
    }

    void zoomKeysWheelAndCompare()
    {
        writeBmp(workFile(QStringLiteral("wide.bmp")), gradient(900, 700));
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        window->resize(400, 300);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        ui.OpenPicture(workFile(QStringLiteral("wide.bmp")));
        // The scale at 100 % is the number of device pixels per picture pixel, so the keys are
        // checked as factors of it.
        const double full = ui.imgRovod->Scale();
        // Ctrl+- halves the scale, Ctrl+0 returns to 100 %, Ctrl+= doubles it, Ctrl+F switches to
        // fit, and Ctrl+0 again ends at 100 %.
        QTest::keyClick(window.get(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(ui.imgRovod->Scale(), full / 2);
        QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(ui.imgRovod->Scale(), full);
        QTest::keyClick(window.get(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(ui.imgRovod->Scale(), full * 2);
        QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(ui.Zoom().IsFit());
        QTest::keyClick(window.get(), Qt::Key_0, Qt::ControlModifier);

        // Ctrl and the wheel zoom about the pointer: the picture point under it stays there.
        QScrollBar* horizontal = ui.slbMain->horizontalScrollBar();
        QScrollBar* vertical = ui.slbMain->verticalScrollBar();
        horizontal->setValue(100);
        vertical->setValue(50);
        const QPoint pointer(60, 40);
        // The picture point under the pointer is the viewport position plus the scroll, divided by
        // the scale. At scale 1 with scroll 100, 50 it is 160, 90. After doubling, the scroll must
        // become about 260, 140 so that (60 + 260) / 2 is 160 again.
        const QPointF before = QPointF(pointer + QPoint(horizontal->value(), vertical->value())) / ui.imgRovod->Scale();
        QWheelEvent wheel(QPointF(pointer), ui.slbMain->viewport()->mapToGlobal(QPointF(pointer)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(ui.slbMain->viewport(), &wheel);
        QCOMPARE(ui.imgRovod->Scale(), full * 2);
        const QPointF after = QPointF(pointer + QPoint(horizontal->value(), vertical->value())) / ui.imgRovod->Scale();
        QVERIFY(std::abs(after.x() - before.x()) <= 1 && std::abs(after.y() - before.y()) <= 1);

        // The source in place of the dots, at the same zoom and place.
        const QImage dotsOnScreen = ui.imgRovod->grab().toImage();
        // Showing the original swaps in the source at the same scale and scroll position; its
        // pixel 0, 0 on screen has the source's blue and red.
        ui.actShowOriginal->trigger();
        QVERIFY(ui.imgRovod->ShowsOriginal());
        QVERIFY(ui.lblZoom->text().startsWith(QStringLiteral("元の画像 ")));
        QCOMPARE(ui.imgRovod->Scale(), full * 2);
        const QImage sourceOnScreen = ui.imgRovod->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const std::uint8_t* sourcePixel = ui.SourceBitmap().ScanLine(0);
        QCOMPARE(qBlue(sourceOnScreen.pixel(0, 0)), int(sourcePixel[0]));
        QCOMPARE(qRed(sourceOnScreen.pixel(0, 0)), int(sourcePixel[2]));
        ui.actShowOriginal->trigger();
        QVERIFY(!ui.imgRovod->ShowsOriginal());
        // Held space bar: only while held.
        QTest::keyPress(window.get(), Qt::Key_Space);
        // Holding space shows the original only until release, after which the dots look exactly
        // as before.
        QVERIFY(ui.imgRovod->ShowsOriginal());
        QTest::keyRelease(window.get(), Qt::Key_Space);
        QVERIFY(!ui.imgRovod->ShowsOriginal());
        QCOMPARE(ui.imgRovod->grab().toImage(), dotsOnScreen);
        QVERIFY(ui.lblZoom->text().startsWith(QStringLiteral("点画 ")));
        QVERIFY(errors_.isEmpty());
    }

    void addedSettingsSurviveTwoWindowLifetimes()
    {
        {
            // A window closed untouched writes only the fifteen designed values and none of the
            // added ones.
            auto window = newWindow();
            closeWindow(window);
        }
        // Untouched, they are not written: the file holds the fifteen values.
        QCOMPARE(readFile(iniPath()).count('='), 15);
        {
            auto window = newWindow();
            const TfrmMainTestAccess ui(*window);
            ui.actZoomFit->trigger();
            ui.actKeepAlpha->trigger();
            ui.Conversion().DotSize = 5;
            closeWindow(window);
        }
        // Once changed, the added values follow the designed ones in [View], and the fit zoom is
        // stored as 0.
        QVERIFY(readFile(iniPath()).contains(
            "[View]\nShowStatusBar=1\nShowToolBar=1\nColorNum=2\nIsMedian=0\n"
            "IsPreShadeOff=0\nIsRandom=0\nIsShadeOff=0\nDotSize=5\nKeepAlpha=1\nZoom=0\n"));
        {
            auto window = newWindow();
            const TfrmMainTestAccess ui(*window);
            QVERIFY(ui.Zoom().IsFit() && ui.actZoomFit->isChecked());
            QVERIFY(ui.Conversion().KeepAlpha && ui.actKeepAlpha->isChecked());
            QCOMPARE(ui.Conversion().DotSize, 5);
            ui.actZoom100->trigger();
            ui.actZoomIn->trigger();
            ui.actZoomIn->trigger();
            closeWindow(window);
        }
        // 100 % followed by two zoom-in steps is stored as 300.
        QVERIFY(readFile(iniPath()).contains("Zoom=300\n"));
        auto window = newWindow();
        const TfrmMainTestAccess ui(*window);
        // The stored 300 reads back as the same zoom level, not as fit.
        QCOMPARE(ui.Zoom(), TZoom::FromStored(300));
        QVERIFY(!ui.Zoom().IsFit());
    }
};

// QTEST_MAIN makes the application object and runs each private slot in order, with init and
// cleanup around every test and every data row.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
