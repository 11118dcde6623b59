/*
 * Drives the about dialog modally. A watcher registered before Execute catches the box once it is
 * shown, reads its caption, texts, size and pictures by design name, then closes it with the OK
 * button or Escape; Execute's result tells which way it closed. initTestCase sets the application
 * name and window icon, and the expected title matches that name. A separate test builds the box
 * directly, without running the dialog, to check its designed defaults.
 */
#include "about/About.h"
#include "about/AboutDialog.h"
#include "about/ApplicationIcon.h"

#include "DesignedPart.h"
#include "support/ModalWatcher.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace mottel;

namespace {

struct TShownTexts {
    QString Caption, Title, Version, Copyright;
    QSize Size;
    bool HasIcon = false;
    bool HasPicture = false;
};

// Executes the dialog, notes what the box shows and closes it with closeBox.
TShownTexts executeAndRead(TAboutDialog& dialog, bool& result, std::function<void(TAboutBox*)> closeBox)
{
    TShownTexts shown;
    // Execute blocks until the box closes, so the watcher has to be registered first. Its callback
    // runs while the box is on screen, and it both reads the box and closes it from inside the
    // modal loop.
    whenModalShown<TAboutBox>([&](TAboutBox* box) {
        const auto label = [box](const char* name) { return designedPart<QLabel>(*box, name); };
        shown = {box->windowTitle(),
                 label("Title")->text(),
                 label("Version")->text(),
                 label("Copyright")->text(),
                 box->size(),
                 !label("Icon")->pixmap().isNull(),
                 !label("Image1")->pixmap().isNull()};
        // Closing here is what lets Execute return. A callback that never closes the box would
        // leave the test waiting.
        closeBox(box);
    });
    result = dialog.Execute();
    return shown;
}

} // namespace

class AboutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName(QStringLiteral("Mottel"));
        QApplication::setWindowIcon(ApplicationIcon());
    }

    void showsTheProgramsTextsAndClosesWithOk()
    {
        TAboutDialog dlgAbout;
        dlgAbout.SetVersion(QStringLiteral("0.13.0"));
        dlgAbout.SetCopyright(QStringLiteral("Ketlow"));
        dlgAbout.SetYear(QStringLiteral("2026"));
        bool result = false;
        const TShownTexts shown = executeAndRead(
            dlgAbout, result, [](TAboutBox* box) { designedPart<QPushButton>(*box, "Button1")->click(); });
        QVERIFY(result);
        QCOMPARE(shown.Caption, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報"));
        QCOMPARE(shown.Title, QStringLiteral("Mottel"));
        QCOMPARE(shown.Version, QStringLiteral("Version 0.13.0"));
        QCOMPARE(shown.Copyright, QStringLiteral("Copyright (C) 2026 Ketlow"));
        QCOMPARE(shown.Size, QSize(329, 103));
        QVERIFY(shown.HasIcon);
        QVERIFY(shown.HasPicture);
    }

    void captionAndTitleReplaceTheBoxsOwnWhenSet()
    {
        TAboutDialog dialog;
        dialog.SetCaption(QStringLiteral("About"));
        dialog.SetTitle(QStringLiteral("Dots"));
        bool result = true;
        const TShownTexts shown =
            executeAndRead(dialog, result, [](TAboutBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        // Escape ends the box without OK. result starts out true, so this check shows that Execute
        // overwrote it with false.
        QVERIFY(!result); // closed without OK
        QCOMPARE(shown.Caption, QStringLiteral("About"));
        QCOMPARE(shown.Title, QStringLiteral("Dots"));
        // No version was set, so only the prefix remains, trailing space included.
        QCOMPARE(shown.Version, QStringLiteral("Version "));
    }

    void theBoxesOwnPictureIs32By32()
    {
        TAboutBox box;
        // The box is constructed but never shown, so these checks see only its designed state: a
        // 32 by 32 picture, the placeholder title and Button1 as the default button.
        QCOMPARE(designedPart<QLabel>(box, "Image1")->pixmap().size(), QSize(32, 32));
        QCOMPARE(designedPart<QLabel>(box, "Title")->text(), QStringLiteral("[Title]"));
        QVERIFY(designedPart<QPushButton>(box, "Button1")->isDefault());
        QVERIFY(!ApplicationIcon().pixmap(QSize(48, 48)).isNull());
    }
};

QTEST_MAIN(AboutTest)
#include "AboutTest.moc"
