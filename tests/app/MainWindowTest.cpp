#include "app/ErrorHandler.h"
#include "app/Main.h"
#include "app/PictureDialog.h"
#include "app/PictureView.h"
#include "engine/ImageEffect.h"
#include "pipeline/Conversion.h"
#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "png/DOZORU.h"
#include "support/Files.h"
#include "support/Pixels.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace mottel;
using mottel::test::samePixels;

namespace {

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
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / std::max(1, width - 1));
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            row[3 * x + 2] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
        }
    }
    return bitmap;
}

QByteArray readFile(const QString& fileName)
{
    const test::Bytes bytes = test::readFile(QFile::encodeName(fileName).toStdString());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir configHome_;
    QTemporaryDir work_;
    QStringList errors_;
    QString picture_; // 40 x 30 BMP
    QString otherPicture_; // 20 x 10 BMP

    QString iniPath() const { return configHome_.filePath(QStringLiteral("Ketlow/Mottel.ini")); }
    QString workFile(const QString& name) const { return work_.filePath(name); }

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
        QDir().mkpath(QFileInfo(iniPath()).absolutePath());
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // What the window should show: the kept source run through the shared conversion routine.
    static TBitmap expectedPicture(const TfrmMain& window)
    {
        TConversionSettings settings;
        settings.ColorMode = window.ColorMode;
        settings.IsPreShadeOff = window.IsPreShadeOff;
        settings.IsMedian = window.IsMedian;
        settings.IsShadeOff = window.IsShadeOff;
        settings.IsRandom = window.IsRandom;
        settings.IsAutoThreshold = window.IsAutoThreshold;
        settings.Threshold = window.Threshold;
        settings.Colors = {window.Colors->Black().GetColor(), window.Colors->Gray1().GetColor(),
                           window.Colors->Gray2().GetColor(), window.Colors->White().GetColor()};
        TBitmap picture(window.SourceBitmap);
        ConvertPicture(picture, settings);
        return picture;
    }

    static void closeWindow(std::unique_ptr<TfrmMain>& window)
    {
        window->close();
        window.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(configHome_.isValid() && work_.isValid());
        // The settings of the test's own, never the user's.
        qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
        RegisterPngFormat();
        SetErrorReporter([this](const QString& message) { errors_ << message; });
        picture_ = workFile(QStringLiteral("picture.bmp"));
        writeBmp(picture_, gradient(40, 30));
        otherPicture_ = workFile(QStringLiteral("other.bmp"));
        writeBmp(otherPicture_, gradient(20, 10));
    }

    void init()
    {
        errors_.clear();
        QFile::remove(iniPath());
        QGuiApplication::clipboard()->clear();
    }

    void cleanup() { QVERIFY(!QGuiApplication::overrideCursor()); }

    void actionsStartAsDesigned()
    {
        auto window = newWindow();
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
            {window->actOpen, "ファイル", "開く(&O)...", QKeySequence(Qt::CTRL | Qt::Key_O), 0, true, "開く",
             "画像ﾌｧｲﾙを開いて点画に変換します。"},
            {window->actSave, "ファイル", "保存(&S)...", QKeySequence(Qt::CTRL | Qt::Key_S), 1, false, "保存",
             "画像ﾌｧｲﾙを保存します。"},
            {window->actWallCenter, "ファイル", "中央に表示(&C)", {}, -1, true, "中央に表示", "背景>中央に表示します。"},
            {window->actWallStretch, "ファイル", "拡大して表示(&S)", {}, -1, true, "拡大して表示",
             "背景>拡大して表示します。"},
            {window->actWallTile, "ファイル", "並べて表示(&T)", {}, -1, true, "並べて表示", "背景>並べて表示します。"},
            {window->actCopy, "編集", "ｺﾋﾟｰ(&C)", QKeySequence(Qt::CTRL | Qt::Key_C), 2, false, "ｺﾋﾟｰ",
             "画像をｸﾘｯﾌﾟﾎﾞｰﾄﾞにｺﾋﾟｰします。"},
            {window->actPaste, "編集", "貼り付け(&P)", QKeySequence(Qt::CTRL | Qt::Key_V), 3, true, "貼り付け",
             "ｸﾘｯﾌﾟﾎﾞｰﾄﾞから画像を読み込みます。"},
            {window->actColor2, "表示", "&2色表示", {}, 4, true, "2色表示", "2色で表示します。"},
            {window->actColor4, "表示", "&4色表示", {}, 5, true, "4色表示", "4色で表示します。"},
            {window->actSimple2, "表示", "単純2色(&S)", {}, 8, true, "単純2色", "単純2色で表示します。"},
            {window->actMonoTone, "表示", "モノトーン(&M)", {}, 9, true, "モノトーン", "モノトーンで表示します。"},
            {window->actRandom, "表示", "ランダム(&R)", {}, 11, true, "ランダム",
             "描画をランダムで行います。2色表示と4色表示の時のみ意味があります。"},
            {window->actReDraw, "表示", "再描画(&R)", {}, 10, false, "再描画",
             "再描画します。ランダムが有効の時のみ意味があります。"},
            {window->actColorsSet, "表示", "色の設定(&C)", {}, 7, true, "色の設定", "利用する色を設定します。"},
            {window->actPreShadeOff, "表示", "事前にぼかす(&P)", {}, 6, true, "事前にぼかす",
             "画像をぼかしてから処理します。"},
            {window->actMedian, "表示", "メジアンフィルタ(&M)", {}, 12, true, "メジアンフィルタ",
             "メジアンフィルタをかけます。"},
            {window->actShadeOff, "表示", "ぼかす(&S)", {}, 6, true, "ぼかす", "画像をぼかします。"},
        };
        QCOMPARE(window->aclMain.size(), std::size(table));
        for (std::size_t i = 0; i < std::size(table); ++i) {
            const Expected& expected = table[i];
            QAction* action = expected.action;
            QCOMPARE(window->aclMain[i], action);
            QCOMPARE(action->property("category").toString(), QString::fromUtf8(expected.category));
            QCOMPARE(action->text(), QString::fromUtf8(expected.caption));
            QCOMPARE(action->shortcut(), expected.shortcut);
            QCOMPARE(action->property("imageIndex").toInt(), expected.image);
            QCOMPARE(action->icon().isNull(), expected.image < 0);
            QCOMPARE(action->isEnabled(), expected.enabled);
            QCOMPARE(action->toolTip(), QString::fromUtf8(expected.toolTip));
            QCOMPARE(action->statusTip(), QString::fromUtf8(expected.statusTip));
        }
        QVERIFY(window->actColor2->isChecked());
        QCOMPARE(window->grpColorMode->actions(),
                 (QList<QAction*>{window->actColor2, window->actColor4, window->actSimple2, window->actMonoTone}));
        QVERIFY(window->grpColorMode->isExclusive());
        QVERIFY(!window->mnuFileBack->isEnabled());
        QCOMPARE(window->windowTitle(), QStringLiteral("Mottel"));
        // At twice the density the icon is drawn from its own 32 x 32 art, not enlarged.
        for (QAction* action : window->aclMain) {
            const int index = action->property("imageIndex").toInt();
            if (index < 0)
                continue;
            const QString name = QStringLiteral(":/icons/action%1").arg(index, 2, 10, QLatin1Char('0'));
            const auto pixels = [](QImage image) {
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(1.0);
                return image;
            };
            QCOMPARE(pixels(action->icon().pixmap(QSize(16, 16), 1.0).toImage()),
                     pixels(QImage(name + QStringLiteral(".png"))));
            QCOMPARE(pixels(action->icon().pixmap(QSize(16, 16), 2.0).toImage()),
                     pixels(QImage(name + QStringLiteral("@2x.png"))));
        }
    }

    void menusAndToolBarAreInTheirOrder()
    {
        auto window = newWindow();
        const auto names = [](const QList<QAction*>& actions) {
            QStringList result;
            for (QAction* action : actions)
                result << (action->isSeparator() ? QStringLiteral("-")
                           : action->menu()      ? action->menu()->objectName()
                                                 : action->objectName());
            return result;
        };
        QCOMPARE(names(window->menuBar()->actions()),
                 QStringList({"mnuFile", "mnuEdit", "mnuView", "mnuHelp"}));
        QCOMPARE(window->mnuFile->title(), QStringLiteral("ﾌｧｲﾙ(&F)"));
        QCOMPARE(window->mnuEdit->title(), QStringLiteral("編集(&E)"));
        QCOMPARE(window->mnuView->title(), QStringLiteral("表示(&V)"));
        QCOMPARE(window->mnuHelp->title(), QStringLiteral("ﾍﾙﾌﾟ(&H)"));
        QCOMPARE(window->mnuFileBack->title(), QStringLiteral("背景に設定(&B)"));
        QCOMPARE(names(window->mnuFile->actions()),
                 QStringList({"actOpen", "actSave", "-", "mnuFileBack", "-", "mnuFileExit"}));
        QCOMPARE(names(window->mnuFileBack->actions()), QStringList({"actWallCenter", "actWallStretch", "actWallTile"}));
        QCOMPARE(names(window->mnuEdit->actions()), QStringList({"actCopy", "actPaste"}));
        QCOMPARE(names(window->mnuView->actions()),
                 QStringList({"actColor2", "actColor4", "actSimple2", "actMonoTone", "-", "actRandom", "actReDraw", "-",
                              "actColorsSet", "-", "actPreShadeOff", "actMedian", "actShadeOff", "-",
                              "mnuViewToolbar", "mnuViewStatusbar"}));
        QCOMPARE(names(window->mnuHelp->actions()), QStringList({"mnuHelpHelp", "mnuHelpAbout"}));
        QCOMPARE(window->mnuFileExit->text(), QStringLiteral("終了(&E)"));
        QCOMPARE(window->mnuHelpAbout->text(), QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)..."));
        QCOMPARE(names(window->tlbMain->actions()),
                 QStringList({"actOpen", "actSave", "-", "actCopy", "actPaste", "-", "actColor2", "actColor4",
                              "actSimple2", "actMonoTone", "-", "actPreShadeOff", "-", "actRandom", "actReDraw", "-",
                              "actMedian", "actShadeOff", "actColorsSet"}));
    }

    void hintsGoToToolTipsAndStatusBar()
    {
        auto window = newWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QWidget* open = window->tlbMain->widgetForAction(window->actOpen);
        QWidget* median = window->tlbMain->widgetForAction(window->actMedian);

        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(open, &enter);
        QCOMPARE(window->stbHint->currentMessage(), QStringLiteral("画像ﾌｧｲﾙを開いて点画に変換します。"));
        QApplication::sendEvent(median, &enter);
        QCOMPARE(window->stbHint->currentMessage(), QStringLiteral("メジアンフィルタをかけます。"));
        // A menu shows the hint of the item under the mouse through the menu bar that opened it.
        window->mnuViewToolbar->showStatusText(window->menuBar());
        QCOMPARE(window->stbHint->currentMessage(), QStringLiteral("ﾂｰﾙﾊﾞｰの表示／非表示を切り替えます。"));

        const auto toolTipOf = [](QWidget* button) {
            QToolTip::hideText();
            QTest::qWaitFor([] { return !QToolTip::isVisible(); });
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(button, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(toolTipOf(median), QString());
        QCOMPARE(toolTipOf(open), QStringLiteral("開く"));
        QCOMPARE(toolTipOf(median), QString());
        QCOMPARE(toolTipOf(window->tlbMain->widgetForAction(window->actShadeOff)), QStringLiteral("ぼかす"));
        QToolTip::hideText();
    }

    void firstRunUsesTheDesignAndDefaults()
    {
        auto window = newWindow();
        QVERIFY(!window->tlbMain->isHidden() && window->mnuViewToolbar->isChecked());
        QVERIFY(!window->stbHint->isHidden() && window->mnuViewStatusbar->isChecked());
        QCOMPARE(window->ColorMode, 2);
        QVERIFY(window->actColor2->isChecked());
        for (QAction* action : {window->actRandom, window->actPreShadeOff, window->actMedian, window->actShadeOff})
            QVERIFY(action->isCheckable() && !action->isChecked());
        QCOMPARE(window->size(), window->DesignedSize());
        QCOMPARE(window->pos(), QPoint(0, 0));
        QCOMPARE(window->Colors->Gray2().GetColor(), 0xAAAAAA);
        QVERIFY(window->IsAutoThreshold);
        QCOMPARE(window->Threshold, 128);
    }

    void settingsSurviveTwoWindowLifetimes()
    {
        auto window = newWindow();
        window->show();
        window->mnuViewToolbar->trigger();
        window->mnuViewStatusbar->trigger();
        window->actSimple2->trigger();
        window->actMedian->trigger();
        window->actRandom->trigger();
        window->Colors->Gray1().SetColor(0x123456);
        window->resize(500, 400);
        window->move(30, 40);
        closeWindow(window);
        const QByteArray stored = readFile(iniPath());
        QVERIFY(stored.contains("ShowToolBar=0\n") && stored.contains("ColorNum=-2\n"));
        QVERIFY(stored.contains("Width=500\n") && stored.contains("Gray1=1193046\n"));

        auto again = newWindow();
        QVERIFY(again->tlbMain->isHidden() && !again->mnuViewToolbar->isChecked());
        QVERIFY(again->stbHint->isHidden() && !again->mnuViewStatusbar->isChecked());
        QCOMPARE(again->ColorMode, -2);
        QVERIFY(again->actSimple2->isChecked() && !again->actColor2->isChecked());
        QVERIFY(again->IsMedian && again->actMedian->isChecked());
        QVERIFY(again->IsRandom && again->actRandom->isChecked());
        QVERIFY(!again->IsShadeOff && !again->actShadeOff->isChecked());
        QCOMPARE(again->size(), QSize(500, 400));
        QCOMPARE(again->pos(), QPoint(30, 40));
        QCOMPARE(again->Colors->Gray1().GetColor(), 0x123456);
        again->mnuViewToolbar->trigger();
        QVERIFY(!again->tlbMain->isHidden());
        closeWindow(again);
    }

    void savedSizeOfZeroKeepsTheDesign()
    {
        writeIni("[Form]\nWidth=0\nHeight=-5\nX=-20\nY=-30\n");
        auto window = newWindow();
        QCOMPARE(window->size(), window->DesignedSize());
        QCOMPARE(window->pos(), QPoint(-20, -30));
    }

    void settingsThatCannotBeLoadedAreNeverOverwritten()
    {
        const QByteArray stored = "[View]\nColorNum=4\nnot a setting\n";
        writeIni(stored);
        auto window = newWindow();
        QCOMPARE(window->ColorMode, 2);
        QTRY_COMPARE(errors_.size(), 1);
        QVERIFY(errors_[0].contains(QStringLiteral("3 行目")));
        window->actMonoTone->trigger();
        closeWindow(window);
        QCOMPARE(readFile(iniPath()), stored);
    }

    void everyModeAndSwitchReconvertsTheSource()
    {
        auto window = newWindow();
        window->OpenPicture(picture_);
        const TBitmap source = window->SourceBitmap;
        QCOMPARE(source.Width(), 40);
        const TBitmap first = window->imgRovod->Picture();
        QVERIFY(samePixels(first, expectedPicture(*window)));

        for (QAction* mode : {window->actColor4, window->actSimple2, window->actMonoTone, window->actColor2}) {
            mode->trigger();
            QVERIFY(mode->isChecked());
            QVERIFY(samePixels(window->imgRovod->Picture(), expectedPicture(*window)));
            QVERIFY(samePixels(window->SourceBitmap, source));
        }
        QCOMPARE(window->ColorMode, 2);
        for (QAction* action : {window->actPreShadeOff, window->actMedian, window->actShadeOff}) {
            action->trigger();
            QVERIFY(action->isChecked());
            QVERIFY(samePixels(window->imgRovod->Picture(), expectedPicture(*window)));
            action->trigger();
            QVERIFY(!action->isChecked());
            // Converted from the kept source, never from the picture shown before.
            QVERIFY(samePixels(window->imgRovod->Picture(), first));
        }
        QVERIFY(!window->IsPreShadeOff && !window->IsMedian && !window->IsShadeOff);
        window->actMonoTone->trigger();
        const TBitmap mono = window->imgRovod->Picture();
        window->actRandom->trigger();
        QVERIFY(window->IsRandom);
        QVERIFY(samePixels(window->imgRovod->Picture(), mono));
        window->actReDraw->trigger();
        QVERIFY(samePixels(window->SourceBitmap, source));
    }

    void modeWithoutPictureEnablesTheOutputCommands()
    {
        auto window = newWindow();
        window->actColor4->trigger();
        QVERIFY(errors_.isEmpty());
        QVERIFY(window->imgRovod->Picture().Empty());
        for (QAction* action : {window->actSave, window->actCopy, window->actReDraw})
            QVERIFY(action->isEnabled());
        QVERIFY(window->mnuFileBack->isEnabled());
    }

    void openDialogOpensThePicture()
    {
        auto window = newWindow();
        QCOMPARE(window->dlgOpen->nameFilters(),
                 QStringList({"画像ファイル (*.bmp;*.jpeg;*.jpg;*.png)", "ビットマップ (*.bmp)",
                              "jpegファイル(*.jpeg;*.jpg)", "PNGファイル(*.png)"}));
        QCOMPARE(window->dlgOpen->FilterIndex(), 1);
        QCOMPARE(window->dlgOpen->ActivePatterns(), QStringList({"*.bmp", "*.jpeg", "*.jpg", "*.png"}));
        window->dlgOpen->SetFilterIndex(3);
        QCOMPARE(window->dlgOpen->ActivePatterns(), QStringList({"*.jpeg", "*.jpg"}));
        window->dlgOpen->SetFilterIndex(1);

        bool previewed = false;
        QTimer::singleShot(0, window.get(), [&] {
            window->dlgOpen->selectFile(picture_);
            // The selected picture is previewed beside the list.
            const auto* size = window->dlgOpen->findChild<QLabel*>(QStringLiteral("previewSize"));
            const auto* preview = window->dlgOpen->findChild<QLabel*>(QStringLiteral("preview"));
            // As when the user moves to the file in the list.
            emit window->dlgOpen->currentChanged(picture_);
            previewed = size->text() == QStringLiteral("(40 x 30)") && preview->pixmap().size() == QSize(40, 30);
            emit window->dlgOpen->currentChanged(workFile(QStringLiteral("notes.txt")));
            previewed = previewed && size->text().isEmpty() && preview->pixmap().isNull();
            static_cast<QDialog*>(window->dlgOpen)->accept();
        });
        window->actOpen->trigger();
        QVERIFY(previewed);
        QVERIFY(errors_.isEmpty());
        QCOMPARE(window->SourceBitmap.Width(), 40);
        QVERIFY(window->actSave->isEnabled() && window->actCopy->isEnabled() && window->actReDraw->isEnabled());
    }

    void picturesOfEachFormatOpen()
    {
        auto window = newWindow();
        const QString upperJpeg = workFile(QStringLiteral("photo.JPG"));
        QFile::remove(upperJpeg);
        QVERIFY(QFile::copy(TestData + QStringLiteral("/photos/coins_gray_progressive.jpg"), upperJpeg));
        window->OpenPicture(upperJpeg);
        QVERIFY(window->SourceBitmap.Width() > 0);
        window->OpenPicture(TestData + QStringLiteral("/pngsuite/basn2c08.png"));
        QCOMPARE(window->SourceBitmap.Width(), 32);
        QVERIFY(samePixels(window->imgRovod->Picture(), expectedPicture(*window)));
    }

    void droppingOpensTheFirstFileByItsFullName()
    {
        // A full name far beyond 259 characters.
        QString folder = work_.path();
        while (folder.size() < 300)
            folder += QStringLiteral("/") + QString(60, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(folder));
        const QString longName = folder + QStringLiteral("/first.bmp");
        writeBmp(longName, gradient(12, 9));

        auto window = newWindow();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(longName), QUrl::fromLocalFile(picture_), QUrl::fromLocalFile(otherPicture_)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        QTRY_COMPARE(window->SourceBitmap.Width(), 12);
        QCOMPARE(window->SourceBitmap.Height(), 9);
        QVERIFY(errors_.isEmpty());
    }

    void commandLinePictureOpensOnceAtFirstActivation()
    {
        const QString fileName = workFile(QStringLiteral("argument.bmp"));
        writeBmp(fileName, gradient(40, 30));
        auto window = newWindow({QStringLiteral("mottel"), fileName});
        QVERIFY(window->SourceBitmap.Empty());
        window->show();
        QTRY_COMPARE(window->SourceBitmap.Width(), 40);
        QVERIFY(!window->FirstActivation);

        // Later activations do not open it again.
        writeBmp(fileName, gradient(20, 10));
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &activate);
        QTest::qWait(10);
        QCOMPARE(window->SourceBitmap.Width(), 40);
        QVERIFY(errors_.isEmpty());
    }

    void failedCommandLinePictureIsReportedOnce()
    {
        auto window = newWindow({QStringLiteral("mottel"), workFile(QStringLiteral("missing.bmp"))});
        window->show();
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
        QTest::newRow("unknown extension") << QStringLiteral("notes.txt")
                                           << QStringLiteral("拡張子 .txt の画像形式は処理できません");
        QTest::newRow("no extension") << QStringLiteral("noextension")
                                      << QStringLiteral("拡張子 . の画像形式は処理できません");
        QTest::newRow("missing file") << QStringLiteral("missing.bmp") << QString();
        QTest::newRow("not a bitmap") << QStringLiteral("broken.bmp") << QString();
    }

    void picturesThatCannotOpenAreReportedAndChangeNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QFile text(workFile(QStringLiteral("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        QFile broken(workFile(QStringLiteral("broken.bmp")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("BM not really");
        broken.close();

        auto window = newWindow();
        window->OpenPicture(picture_);
        const TBitmap shown = window->imgRovod->Picture();
        // Through the open dialog, so the error takes the program's one way to the user.
        QTimer::singleShot(0, window.get(), [&] {
            window->dlgOpen->selectFile(workFile(name));
            static_cast<QDialog*>(window->dlgOpen)->accept();
        });
        window->actOpen->trigger();
        QCOMPARE(errors_.size(), 1);
        if (!message.isEmpty())
            QCOMPARE(errors_[0], message);
        QVERIFY(errors_[0].size() > 0);
        QCOMPARE(window->SourceBitmap.Width(), 40);
        QVERIFY(samePixels(window->imgRovod->Picture(), shown));
    }

    void copyThenPasteConvertsTheShownPicture()
    {
        auto window = newWindow();
        window->OpenPicture(picture_);
        const TBitmap shown = window->imgRovod->Picture();
        window->actCopy->trigger();
        QTRY_VERIFY(window->actPaste->isEnabled());
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(40, 30));
        window->actPaste->trigger();
        QVERIFY(errors_.isEmpty());
        QVERIFY(samePixels(window->SourceBitmap, shown));
        QVERIFY(samePixels(window->imgRovod->Picture(), expectedPicture(*window)));
        // The pasted picture is the source from now on.
        window->actMonoTone->trigger();
        QVERIFY(samePixels(window->SourceBitmap, shown));
    }

    void pastingAnImageConvertsIt()
    {
        auto window = newWindow();
        QImage image(7, 5, QImage::Format_RGB32);
        image.fill(QColor(200, 100, 50));
        QGuiApplication::clipboard()->setImage(image);
        QTRY_VERIFY(window->actPaste->isEnabled());
        window->actPaste->trigger();
        QCOMPARE(window->SourceBitmap.Width(), 7);
        QCOMPARE(window->SourceBitmap.ScanLine(0)[0], 50); // blue first
        QCOMPARE(window->SourceBitmap.ScanLine(0)[2], 200);
    }

    void pasteFollowsTheClipboard()
    {
        auto window = newWindow();
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("text"));
        QTRY_VERIFY(!window->actPaste->isEnabled());
        clipboard->setImage(QImage(3, 3, QImage::Format_RGB32));
        QTRY_VERIFY(window->actPaste->isEnabled());
        clipboard->clear();
        QTRY_VERIFY(!window->actPaste->isEnabled());

        // Opening the Edit menu and activating the window check again.
        window->actPaste->setEnabled(true);
        emit window->mnuEdit->aboutToShow();
        QVERIFY(!window->actPaste->isEnabled());
        window->actPaste->setEnabled(true);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window.get(), &activate);
        QVERIFY(!window->actPaste->isEnabled());
        // Paste with nothing to paste does nothing.
        window->actPasteExecute();
        QVERIFY(window->SourceBitmap.Empty());
    }

    void savingFollowsExtensionThenFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("magic");
        const QByteArray png("\x89PNG", 4);
        QTest::newRow("out, PNG filter") << "out" << 2 << "out.png" << png;
        QTest::newRow("out, BMP filter") << "out" << 1 << "out.bmp" << QByteArray("BM");
        QTest::newRow("dotted folder") << "my.pictures/out" << 2 << "my.pictures/out" << png;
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
        window->OpenPicture(picture_);
        window->SavePicture(folder.filePath(typed), filterIndex);
        const QByteArray bytes = readFile(folder.filePath(written));
        QVERIFY(bytes.startsWith(magic));
        // What was written reads back as the shown picture.
        std::unique_ptr<TGraphic> loaded;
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
        QVERIFY(samePixels(pixels, window->imgRovod->Picture()));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), written.contains('/') ? 0 : 1);
    }

    void saveDialogReturnsTheNameAsTyped()
    {
        QTemporaryDir folder;
        auto window = newWindow();
        window->OpenPicture(picture_);
        QCOMPARE(window->dlgSave->nameFilters(), QStringList({"ビットマップ (*.bmp)", "PNGファイル(*.png)"}));
        QCOMPARE(window->dlgSave->FilterIndex(), 1);
        QTimer::singleShot(0, window.get(), [&] {
            window->dlgSave->setDirectory(folder.path());
            window->dlgSave->SetFilterIndex(2);
            window->dlgSave->selectFile(folder.filePath(QStringLiteral("out")));
            static_cast<QDialog*>(window->dlgSave)->accept();
        });
        window->actSave->trigger();
        QVERIFY(errors_.isEmpty());
        QVERIFY(readFile(folder.filePath(QStringLiteral("out.png"))).startsWith("\x89PNG"));
    }

    void unusableFilterIndexWritesNothing()
    {
        QTemporaryDir folder;
        auto window = newWindow();
        window->OpenPicture(picture_);
        try {
            window->SavePicture(folder.filePath(QStringLiteral("out.gif")), 3);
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
        writeBmp(workFile(QStringLiteral("large.bmp")), gradient(200, 200));
        window->OpenPicture(workFile(QStringLiteral("large.bmp")));
        for (const char* name : {"old.bmp", "old.png"}) {
            const QString target = folder.filePath(QString::fromLatin1(name));
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("the old file");
            old.close();

            // Files may not grow past 4 KiB: the picture does not fit.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit previous{};
            getrlimit(RLIMIT_FSIZE, &previous);
            rlimit small = previous;
            small.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &small);
            QTimer::singleShot(0, window.get(), [&] {
                window->dlgSave->selectFile(target);
                static_cast<QDialog*>(window->dlgSave)->accept();
            });
            window->actSave->trigger();
            setrlimit(RLIMIT_FSIZE, &previous);

            QCOMPARE(errors_.size(), 1);
            errors_.clear();
            QCOMPARE(readFile(target), QByteArray("the old file"));
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
            QFile::remove(target);
        }
    }

    void wheelScrollsEightPixelsANotch()
    {
        writeBmp(workFile(QStringLiteral("wide.bmp")), gradient(900, 700));
        auto window = newWindow();
        window->resize(300, 250);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->OpenPicture(workFile(QStringLiteral("wide.bmp")));
        QScrollBar* vertical = window->slbMain->verticalScrollBar();
        QScrollBar* horizontal = window->slbMain->horizontalScrollBar();
        QTRY_VERIFY(vertical->maximum() > 100 && horizontal->maximum() > 100);

        const auto turn = [&](int delta, Qt::KeyboardModifiers modifiers) {
            QWheelEvent wheel(QPointF(20, 20), window->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(window->slbMain->viewport(), &wheel);
        };
        turn(-120, Qt::NoModifier); // down, towards the user
        QCOMPARE(vertical->value(), 8);
        turn(-240, Qt::NoModifier);
        QCOMPARE(vertical->value(), 24);
        turn(120, Qt::NoModifier);
        QCOMPARE(vertical->value(), 16);
        turn(600, Qt::NoModifier); // the bar stops at its start
        QCOMPARE(vertical->value(), 0);
        turn(-120, Qt::ShiftModifier);
        QCOMPARE(horizontal->value(), 8);
        QCOMPARE(vertical->value(), 0);
        // Half notches of a fine wheel add up.
        turn(-60, Qt::NoModifier);
        QCOMPARE(vertical->value(), 0);
        turn(-60, Qt::NoModifier);
        QCOMPARE(vertical->value(), 8);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
