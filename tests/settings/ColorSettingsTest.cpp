/*
 * Drives the colour settings dialog through its setters, getters and child widgets (reached
 * through TColorSettingsParts), checking the defaults, the swatches, the two computed greys, the
 * automatic or manual threshold, and how OK, Cancel, Escape and the colour picker end the dialog
 * or let it continue. Every modal step follows one order: whenModalShown is queued before the call
 * that opens the window, because exec() and the picker block until their window closes, and the
 * queued action then runs inside that window's own event loop. Colour values hold red in the low
 * byte, so 0xFF8040 is red 0x40, green 0x80, blue 0xFF.
 */
#include "settings/UColorSettings.h"

#include "ColorSettingsParts.h"
#include "platform/Exceptions.h"
#include "support/ModalWatcher.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace mottel;

class ColorSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Set once for the whole run; the refusal box's title is later compared with this same name.
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Mottel")); }

    void startsWithDefaultColoursAndAutomaticThreshold()
    {
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("色の設定"));
        QCOMPARE(dialog.size(), QSize(241, 254));
        // The default greys are evenly spaced: 0x55 = 85 and 0xAA = 170 are one and two thirds of
        // 255 in each channel.
        QCOMPARE(dialog.Colors(), (TDotColorValues{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
        // Automatic is the default and disables the edit box, yet Threshold() still reads 128.
        QVERIFY(dialog.IsAutoThreshold());
        QVERIFY(!parts.edtSimple2Threshold->isEnabled());
        QCOMPARE(dialog.Threshold(), 128);
    }

    void swatchesKeepTheColourValuesWritten()
    {
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        dialog.SetColors({0x123456, 0x0000FF, 0xFF0000, 0x00FF00});
        QCOMPARE(dialog.Colors(), (TDotColorValues{0x123456, 0x0000FF, 0xFF0000, 0x00FF00}));
        // Red sits in the low byte of a colour value.
        QCOMPARE(parts.imgGray1->Picture().pixelColor(0, 0), QColor(255, 0, 0));

        // bbnInit brings back the same four defaults checked in
        // startsWithDefaultColoursAndAutomaticThreshold.
        parts.bbnInit->click();
        QCOMPARE(dialog.Colors(), (TDotColorValues{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}));
    }

    // Each row gives Black, White and the two greys expected at one and two thirds of the way,
    // channel by channel. In "red to blue", red (low byte) falls 0xFF to 0 through 0xAA and 0x55
    // while blue (high byte) rises through 0x55 and 0xAA, giving 0x5500AA. In "brighter black",
    // 200 to 100: Gray1 = 200 + (−100)/3 = 200 − 33 = 167 = 0xA7, where flooring would give 166.
    // Gray2 = 133 = 0x85, which is 100 + 33, a third back from White.
    void intermediateColours_data()
    {
        QTest::addColumn<int>("black");
        QTest::addColumn<int>("white");
        QTest::addColumn<int>("gray1");
        QTest::addColumn<int>("gray2");
        QTest::newRow("black to white, as the defaults") << 0x000000 << 0xFFFFFF << 0x555555 << 0xAAAAAA;
        QTest::newRow("red to blue") << 0x0000FF << 0xFF0000 << 0x5500AA << 0xAA0055;
        QTest::newRow("brighter black truncates toward zero") << 0xC8C8C8 << 0x646464 << 0xA7A7A7 << 0x858585;
        QTest::newRow("0 to 100") << 0x000000 << 0x646464 << 0x212121 << 0x434343;
        QTest::newRow("equal ends") << 0x336699 << 0x336699 << 0x336699 << 0x336699;
    }

    void intermediateColours()
    {
        QFETCH(int, black);
        QFETCH(int, white);
        QFETCH(int, gray1);
        QFETCH(int, gray2);
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        dialog.SetColors({black, 0x555555, 0xAAAAAA, white});
        // The greys passed in are always 0x555555 and 0xAAAAAA, so each row's expected greys show
        // they are replaced from the two ends alone.
        parts.bbnColorCalc->click();
        QCOMPARE(dialog.Colors(), (TDotColorValues{black, gray1, gray2, white}));
    }

    void radioButtonsEnableTheEditBoxAndKeepItsText()
    {
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        // The threshold is set while still automatic; the final check for "42" shows that
        // switching modes with the radio buttons leaves the box's text alone.
        dialog.SetThreshold(42);
        dialog.SetIsAutoThreshold(false);
        QVERIFY(parts.rdbSimple2Manual->isChecked());
        QVERIFY(parts.edtSimple2Threshold->isEnabled());
        parts.rdbSimple2Auto->click();
        QVERIFY(dialog.IsAutoThreshold());
        QVERIFY(!parts.edtSimple2Threshold->isEnabled());
        parts.rdbSimple2Manual->click();
        QVERIFY(!dialog.IsAutoThreshold());
        QVERIFY(parts.edtSimple2Threshold->isEnabled());
        QCOMPARE(parts.edtSimple2Threshold->text(), QStringLiteral("42"));
    }

    // The two inclusive ends of the accepted range.
    void okAcceptsManualThresholdsFrom0To255_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << QStringLiteral("0");
        QTest::newRow("255") << QStringLiteral("255");
    }

    void okAcceptsManualThresholdsFrom0To255()
    {
        QFETCH(QString, text);
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        dialog.SetIsAutoThreshold(false);
        parts.edtSimple2Threshold->setText(text);
        // Queued before exec(); exec() returns Accepted only if OK closes the dialog.
        whenModalShown<TfrmColorSettings>([](TfrmColorSettings* shown) { TColorSettingsParts(*shown).bbnOK->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.Threshold(), text.toInt());
    }

    // Rows just past each end, trailing letters, empty text, and a number too wide for a 32-bit
    // int, which must be refused rather than read as some other value.
    void okRefusesOtherManualThresholdsAndStaysOpen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("256") << QStringLiteral("256");
        QTest::newRow("-1") << QStringLiteral("-1");
        QTest::newRow("12a") << QStringLiteral("12a");
        QTest::newRow("empty") << QString();
        QTest::newRow("beyond 32 bits") << QStringLiteral("99999999999");
    }

    void okRefusesOtherManualThresholdsAndStaysOpen()
    {
        QFETCH(QString, text);
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        dialog.SetIsAutoThreshold(false);
        dialog.SetColors({0x010203, 0x555555, 0xAAAAAA, 0xFFFFFF});
        parts.edtSimple2Threshold->setText(text);
        QString title;
        QString message;
        bool stayedOpen = false;
        // The message-box watcher is queued from inside the dialog's loop before OK is clicked,
        // because the refusal box is itself modal and the click does not return until its Ok is
        // pressed. Only then is visibility read, showing the dialog stayed open, and Cancel ends
        // it.
        whenModalShown<TfrmColorSettings>([&](TfrmColorSettings* shown) {
            whenModalShown<QMessageBox>([&](QMessageBox* box) {
                title = box->windowTitle();
                message = box->text();
                box->button(QMessageBox::Ok)->click();
            });
            TColorSettingsParts(*shown).bbnOK->click();
            stayedOpen = shown->isVisible();
            TColorSettingsParts(*shown).bbnCancel->click();
        });
        // Rejected comes from that Cancel, so a refused OK never accepted the dialog.
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(stayedOpen);
        QCOMPARE(title, QStringLiteral("Mottel"));
        QCOMPARE(message, QStringLiteral("0～255の整数を入力して下さい。"));
        // Everything as the user left it.
        QCOMPARE(parts.edtSimple2Threshold->text(), text);
        // A refusal changed neither the mode nor the colours.
        QVERIFY(!dialog.IsAutoThreshold());
        QCOMPARE(dialog.Colors()[0], 0x010203);
    }

    void okWithAutomaticThresholdClosesWhateverTheEditBoxHolds()
    {
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        // The text is set first, and the mode switched to automatic afterwards.
        parts.edtSimple2Threshold->setText(QStringLiteral("abc"));
        dialog.SetIsAutoThreshold(true);
        whenModalShown<TfrmColorSettings>([](TfrmColorSettings* shown) { TColorSettingsParts(*shown).bbnOK->click(); });
        // While automatic, OK does not check the box's text.
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        // Threshold() converts the box's text when it is called, so after the dialog closes it
        // throws EConvertError naming "abc" rather than returning a number.
        try {
            dialog.Threshold();
            QFAIL("abc read as an integer");
        } catch (const EConvertError& error) {
            QCOMPARE(QString::fromStdString(error.Message()), QStringLiteral("'abc' は整数ではありません"));
        }
    }

    void cancelEscapeAndCloseButtonReject()
    {
        TfrmColorSettings dialog;
        // One dialog runs three times. Each exec() needs its own watcher, because whenModalShown
        // acts on the first matching window only and then deletes its timer.
        whenModalShown<TfrmColorSettings>(
            [](TfrmColorSettings* shown) { TColorSettingsParts(*shown).bbnCancel->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        whenModalShown<TfrmColorSettings>([](TfrmColorSettings* shown) { QTest::keyClick(shown, Qt::Key_Escape); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        whenModalShown<TfrmColorSettings>([](TfrmColorSettings* shown) { shown->close(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void pickerOpensOnTheColourLastConfirmedInIt()
    {
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        // The dialog is shown and exposed so that mouse clicks reach the swatch images, which open
        // the picker.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QColor openedOn;
        // pick only queues what to do in the picker; the swatch click that follows opens it and
        // blocks until it is accepted or rejected.
        const auto pick = [&](const QColor& chosen, bool confirm) {
            whenModalShown<QColorDialog>([&openedOn, chosen, confirm](QColorDialog* picker) {
                openedOn = picker->currentColor();
                picker->setCurrentColor(chosen);
                confirm ? picker->accept() : picker->reject();
            });
        };

        pick(QColor(0x40, 0x80, 0xFF), true);
        QTest::mouseClick(parts.imgWhite, Qt::LeftButton);
        QCOMPARE(openedOn, QColor(Qt::black)); // the first time, black, not the swatch's white
        // QColor(0x40, 0x80, 0xFF) is stored with red in the low byte: 0xFF8040.
        QCOMPARE(dialog.Colors()[3], 0xFF8040);

        pick(QColor(Qt::red), false);
        QTest::mouseClick(parts.imgGray1, Qt::LeftButton);
        QCOMPARE(openedOn, QColor(0x40, 0x80, 0xFF)); // the last confirmed, not Gray1's
        QCOMPARE(dialog.Colors()[1], 0x555555);       // cancelled: unchanged

        pick(QColor(Qt::green), true);
        QTest::mouseClick(parts.imgBlack, Qt::LeftButton);
        QCOMPARE(openedOn, QColor(0x40, 0x80, 0xFF)); // a cancelled choice is not remembered
        QCOMPARE(dialog.Colors()[0], 0x00FF00);
    }

    void selectColorActionIgnoresSendersThatAreNotSwatches()
    {
        TfrmColorSettings dialog;
        const TColorSettingsParts parts(dialog);
        // A trigger has no swatch as sender, and bbnInit is a button, not a swatch. invokeMethod
        // on an object of this thread runs the slot at once, so a null active modal widget
        // afterwards shows that neither call opened a picker.
        parts.actSelectColor->trigger();
        QVERIFY(QMetaObject::invokeMethod(&dialog, "actSelectColorExecute", Q_ARG(QObject*, parts.bbnInit)));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        // Nothing was picked: the picker still opens on black.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QColor openedOn;
        // Rejecting keeps this check to the colour the picker opened on.
        whenModalShown<QColorDialog>([&](QColorDialog* picker) {
            openedOn = picker->currentColor();
            picker->reject();
        });
        QTest::mouseClick(parts.imgWhite, Qt::LeftButton);
        QCOMPARE(openedOn, QColor(Qt::black));
    }
};

QTEST_MAIN(ColorSettingsTest)
#include "ColorSettingsTest.moc"
