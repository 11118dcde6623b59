/*
 * Drives the main window's colour settings, wallpaper, help and about commands, answering each
 * modal dialog through a callback that whenModalShown registers before the action is triggered.
 * initTestCase moves the XDG config and data folders into a temporary home, installs a recording
 * wallpaper applier and routes error reports into errors_. init empties errors_ before each test,
 * and cleanupTestCase puts both hooks back. Each test builds its own TfrmMain and reads its
 * private state through TfrmMainTestAccess.
 */
#include "about/About.h"
#include "app/ErrorHandler.h"
#include "app/Main.h"
#include "app/PictureView.h"
#include "app/Wallpaper.h"
#include "engine/ImageEffect.h"
#include "settings/UColorSettings.h"
#include "support/ModalWatcher.h"
#include "support/Pixels.h"

#include "ColorSettingsParts.h"
#include "MainWindowAccess.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <vector>

using namespace mottel;
using mottel::test::samePixels;

namespace {

// Takes the place of the desktop's wallpaper setter for the whole run. Apply only appends the file
// name and style it receives, in call order, so a test can compare the calls with the commands it
// triggered.
class TRecordingApplier : public TWallpaperApplier {
public:
    std::vector<std::pair<QString, int>> Calls;
    void Apply(const QString& fileName, int style) override { Calls.emplace_back(fileName, style); }
};

// Counted in bytes rather than pixels, every byte is (x * 17 + y * 31 + shift) & 0xFF, so byte 0
// of row 0 is 40 with shift 40 and 80 with shift 80. Each shift therefore gives a different
// picture of the same size.
TBitmap gradient(int width, int height, int shift)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            bitmap.ScanLine(y)[x] = static_cast<std::uint8_t>((x * 17 + y * 31 + shift) & 0xFF);
    return bitmap;
}

// What the colour dialog shows. The threshold is kept as the edit's raw text, not as a number, so
// a test sees exactly what a user would read.
struct TDialogValues {
    std::array<std::int32_t, 4> Colors{};
    bool IsAuto = false;
    QString ThresholdText;
};

TDialogValues valuesOf(const TfrmColorSettings& dialog)
{
    return {dialog.Colors(), dialog.IsAutoThreshold(), TColorSettingsParts(dialog).edtSimple2Threshold->text()};
}

} // namespace

class MainDesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    TRecordingApplier applier_;
    QStringList errors_;
    // The reporter that was in place before initTestCase, restored by cleanupTestCase.
    TErrorReporter previousReporter_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        // The folders are set before any window is made, so every window of the run looks for its
        // settings and data in the temporary home.
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_DATA_DIRS", home_.filePath(QStringLiteral("system-data")).toUtf8());
        QApplication::setApplicationName(QStringLiteral("Mottel"));
        SetWallpaperApplier(&applier_);
        // Errors are collected instead of shown, so a test can assert on them without a box
        // blocking it.
        previousReporter_ = SetErrorReporter([this](const QString& message) { errors_ << message; });
    }

    void cleanupTestCase()
    {
        SetWallpaperApplier(nullptr);
        SetErrorReporter(previousReporter_);
    }

    void init() { errors_.clear(); }

    void okTakesTheDialogsValuesAndReconverts()
    {
        TfrmMain window({QStringLiteral("mottel")});
        const TfrmMainTestAccess ui(window);
        TDialogValues shown;
        // The callback runs once the dialog is shown modally, inside the trigger call below. It
        // first records the values the dialog opened with, then edits the dialog and closes it.
        whenModalShown<TfrmColorSettings>([&](TfrmColorSettings* dialog) {
            const TColorSettingsParts parts(*dialog);
            shown = valuesOf(*dialog);
            dialog->SetColors({0x102030, 0x555555, 0xAAAAAA, 0xF0E0D0});
            // The calculation button recomputes the two middle colours from the ends set just
            // above. The window is expected to end with 0x5A6065 and 0xA6A09B, each channel lying
            // between 0x102030 and 0xF0E0D0.
            parts.bbnColorCalc->click();
            parts.rdbSimple2Manual->click();
            parts.edtSimple2Threshold->setText(QStringLiteral("200"));
            parts.bbnOK->click();
        });
        ui.actColorsSet->trigger();
        QVERIFY(errors_.isEmpty());
        // The dialog showed the window's values.
        QCOMPARE(shown.Colors, (std::array<std::int32_t, 4>{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
        QVERIFY(shown.IsAuto);
        QCOMPARE(shown.ThresholdText, QStringLiteral("128"));
        // ... and the window took the dialog's.
        QCOMPARE(ui.Conversion().Colors, (std::array<std::int32_t, 4>{0x102030, 0x5A6065, 0xA6A09B, 0xF0E0D0}));
        QVERIFY(!ui.Conversion().IsAutoThreshold);
        QCOMPARE(ui.Conversion().Threshold, 200);
        // The redraw command becomes enabled once a conversion has run, so its state tells whether
        // OK reconverted.
        QVERIFY(ui.actReDraw->isEnabled()); // converted
    }

    void cancelChangesNothingAndDoesNotReconvert()
    {
        TfrmMain window({QStringLiteral("mottel")});
        const TfrmMainTestAccess ui(window);
        // The window's state is first moved away from the defaults, so a cancelled dialog that
        // wrote back its own values would fail the comparisons below.
        ui.Conversion().Colors[1] = 0x123456;
        ui.Conversion().IsAutoThreshold = false;
        ui.Conversion().Threshold = 77;
        const auto before = ui.Conversion().Colors;
        whenModalShown<TfrmColorSettings>([](TfrmColorSettings* dialog) {
            const TColorSettingsParts parts(*dialog);
            parts.bbnInit->click();
            dialog->SetColors({0x000000, 0x555555, 0xAAAAAA, 0x0000FF});
            parts.rdbSimple2Auto->click();
            parts.edtSimple2Threshold->setText(QStringLiteral("5"));
            parts.bbnCancel->click();
        });
        ui.actColorsSet->trigger();
        QCOMPARE(ui.Conversion().Colors, before);
        QVERIFY(!ui.Conversion().IsAutoThreshold);
        QCOMPARE(ui.Conversion().Threshold, 77);
        QVERIFY(!ui.actReDraw->isEnabled()); // nothing was converted

        // The next showing starts again from the window's values.
        TDialogValues shown;
        whenModalShown<TfrmColorSettings>([&](TfrmColorSettings* dialog) {
            shown = valuesOf(*dialog);
            // Escape closes the dialog as Cancel does; the checks below look only at what the
            // dialog opened with.
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        ui.actColorsSet->trigger();
        QCOMPARE(shown.Colors, before);
        QVERIFY(!shown.IsAuto);
        QCOMPARE(shown.ThresholdText, QStringLiteral("77"));
        QVERIFY(!ui.actReDraw->isEnabled());
    }

    // With automatic selection chosen, a threshold text that is no integer still makes OK fail.
    // The colours and the automatic choice are taken first, then one error naming the text is
    // reported, the threshold keeps 77 and no conversion runs.
    void automaticSelectionWithATextThatIsNoIntegerFailsAfterTakingTheColours()
    {
        TfrmMain window({QStringLiteral("mottel")});
        const TfrmMainTestAccess ui(window);
        ui.Conversion().IsAutoThreshold = false;
        ui.Conversion().Threshold = 77;
        whenModalShown<TfrmColorSettings>([](TfrmColorSettings* dialog) {
            const TColorSettingsParts parts(*dialog);
            dialog->SetColors({0x000080, 0x555555, 0xAAAAAA, 0xFFFFFF});
            parts.edtSimple2Threshold->setText(QStringLiteral("abc"));
            parts.rdbSimple2Auto->click();
            parts.bbnOK->click();
        });
        ui.actColorsSet->trigger();
        QCOMPARE(errors_, QStringList{QStringLiteral("'abc' は整数ではありません")});
        QCOMPARE(ui.Conversion().Colors[0], 0x000080);
        QVERIFY(ui.Conversion().IsAutoThreshold);
        QCOMPARE(ui.Conversion().Threshold, 77);
        QVERIFY(!ui.actReDraw->isEnabled());
    }

    // The dialog is made once and reused: both showings hand the callback the same object, which
    // TfrmColorSettings::Instance also returns afterwards.
    void theOneDialogIsKeptBetweenShowings()
    {
        TfrmMain window({QStringLiteral("mottel")});
        const TfrmMainTestAccess ui(window);
        TfrmColorSettings* first = nullptr;
        TfrmColorSettings* second = nullptr;
        whenModalShown<TfrmColorSettings>([&](TfrmColorSettings* dialog) {
            first = dialog;
            dialog->reject();
        });
        ui.actColorsSet->trigger();
        whenModalShown<TfrmColorSettings>([&](TfrmColorSettings* dialog) {
            second = dialog;
            dialog->reject();
        });
        ui.actColorsSet->trigger();
        QVERIFY(first != nullptr);
        QCOMPARE(second, first);
        QCOMPARE(TfrmColorSettings::Instance(), first);
    }

    void eachWallpaperCommandRewritesTheFileWithTheShownPicture()
    {
        TfrmMain window({QStringLiteral("mottel")});
        const TfrmMainTestAccess ui(window);
        // The background submenu starts disabled and is enabled by rendering a picture.
        QVERIFY(!ui.mnuFileBack->isEnabled());
        // The wallpaper file name is derived from the executable's folder. The file is deleted
        // first, so each load below reads a file written by that command.
        const QString wallpaper = WallpaperFileName(QCoreApplication::applicationDirPath());
        QFile::remove(wallpaper);
        applier_.Calls.clear();

        const std::vector<std::pair<QAction*, int>> commands{
            {ui.actWallCenter, wsCenter}, {ui.actWallTile, wsTile}, {ui.actWallStretch, wsStretch}};
        int shift = 0;
        for (const auto& [action, style] : commands) {
            // Each pass renders a new picture (shift 40, 80, then 120), so a file left by the
            // previous command would fail the pixel comparison.
            ui.RenderPicture(gradient(7, 5, shift += 40));
            QVERIFY(ui.mnuFileBack->isEnabled());
            action->trigger();
            QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
            TBitmap written;
            written.LoadFromFile(QFile::encodeName(wallpaper).toStdString());
            QCOMPARE(written.PixelFormat(), TPixelFormat::pf24bit);
            QVERIFY(samePixels(written, ui.imgRovod->Picture()));
        }
        // There is one applier call per command, in order, each naming the same file and that
        // command's own style.
        QCOMPARE(applier_.Calls.size(), size_t(3));
        for (std::size_t i = 0; i < commands.size(); ++i) {
            QCOMPARE(applier_.Calls[i].first, wallpaper);
            QCOMPARE(applier_.Calls[i].second, commands[i].second);
        }
    }

    // The test's data folders hold no help page, so the help command shows an error box. The
    // callback reads its title and text and presses OK.
    void helpWithoutItsPageBeepsAndSaysSo()
    {
        TfrmMain window({QStringLiteral("mottel")});
        const TfrmMainTestAccess ui(window);
        QString title;
        QString text;
        whenModalShown<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        ui.mnuHelpHelp->trigger();
        QCOMPARE(title, QStringLiteral("エラー"));
        QVERIFY(text.startsWith(QStringLiteral("Mottel.html が見つかりません")));
    }

    void aboutShowsTheVersionAndCopyright()
    {
        TfrmMain window({QStringLiteral("mottel")});
        const TfrmMainTestAccess ui(window);
        QStringList lines;
        whenModalShown<TAboutBox>([&](TAboutBox* box) {
            lines = {box->windowTitle(), designedPart<QLabel>(*box, "Title")->text(),
                     designedPart<QLabel>(*box, "Version")->text(), designedPart<QLabel>(*box, "Copyright")->text()};
            designedPart<QPushButton>(*box, "Button1")->click();
        });
        ui.mnuHelpAbout->trigger();
        QCOMPARE(lines, (QStringList{"ﾊﾞｰｼﾞｮﾝ情報", "Mottel", "Version 0.13.0", "Copyright (C) 2026 Ketlow"}));
    }
};

// QTEST_MAIN makes the application object and runs each private slot in order, with init before
// every test.
QTEST_MAIN(MainDesktopTest)
#include "MainDesktopTest.moc"
