/*
 * Tests the wallpaper and help functions inside a temporary home. XDG config and data paths point
 * into it, a recording applier takes the place of the wallpaper setter, and a slot object receives
 * file URLs instead of a browser. initTestCase installs these and cleanupTestCase removes them.
 * Because the recordings are shared between tests, each test clears them before checking.
 * Data-driven tests map desktop names to a mechanism, and a mechanism plus a style to exact
 * command lines. File-based tests check where the wallpaper file is placed and where the help file
 * is looked for.
 */
#include "app/Help.h"
#include "app/Wallpaper.h"

#include "platform/Exceptions.h"
#include "support/ModalWatcher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <vector>

using namespace mottel;

namespace {

// Records every wallpaper it is asked to apply.
class TRecordingApplier : public TWallpaperApplier {
public:
    struct TCall {
        QString FileName;
        int Style;
    };
    std::vector<TCall> Calls;

    // Appends each call instead of applying it, so a test can check how many calls were made and
    // with which file and style.
    void Apply(const QString& fileName, int style) override { Calls.push_back({fileName, style}); }
};

// Stands in for the user's browser.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    // Registered as the handler of the file scheme, so a file URL opened through QDesktopServices
    // ends up in Opened.
    void open(const QUrl& url) { Opened << url; }
};

void writeFile(const QString& fileName)
{
    QFile file(fileName);
    // QVERIFY in a void helper returns from the helper only. The failure is still recorded against
    // the running test.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html></html>");
}

} // namespace

class DesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;
    TRecordingApplier applier_;
    TUrlRecorder browser_;

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        // Set before any test runs, so every config and data path derived from these variables
        // lands under the temporary directory, where later tests look.
        qputenv("XDG_CONFIG_HOME", home_.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
        SetWallpaperApplier(&applier_);
        // The slot is named by the string "open", which has to match TUrlRecorder's slot.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser_, "open");
    }

    void cleanupTestCase()
    {
        // Removes both hooks so that nothing still refers to these members after the test object
        // is gone.
        SetWallpaperApplier(nullptr);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void theDesktopIsToldTheFileAndTheStyle()
    {
        // The styles are cast to int because the recorded style is an int. Calls is cleared on
        // each pass, so exactly one call per style is expected.
        for (const int style : {int(wsCenter), int(wsTile), int(wsStretch)}) {
            applier_.Calls.clear();
            SetDesktopWallpaper(QStringLiteral("/pictures/_mottel.bmp"), style);
            QCOMPARE(applier_.Calls.size(), size_t(1));
            QCOMPARE(applier_.Calls[0].FileName, QStringLiteral("/pictures/_mottel.bmp"));
            QCOMPARE(applier_.Calls[0].Style, style);
        }
        // The style lives in the desktop's own settings; no file of ours records it.
        QCOMPARE(QDir(home_.filePath(QStringLiteral("config"))).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void desktopIsKnownByItsNames_data()
    {
        QTest::addColumn<QString>("currentDesktop");
        QTest::addColumn<QString>("session");
        QTest::addColumn<int>("mechanism");
        // A colon-separated current-desktop list is matched by one of its entries: both
        // "ubuntu:GNOME" and "Budgie:GNOME" give Gnome, the second with an empty session.
        QTest::newRow("Ubuntu") << "ubuntu:GNOME"
                                << "ubuntu" << int(TWallpaperMechanism::Gnome);
        QTest::newRow("Budgie") << "Budgie:GNOME"
                                << "" << int(TWallpaperMechanism::Gnome);
        QTest::newRow("Cinnamon") << "X-Cinnamon"
                                  << "cinnamon" << int(TWallpaperMechanism::Cinnamon);
        QTest::newRow("MATE") << "MATE"
                              << "mate" << int(TWallpaperMechanism::Mate);
        QTest::newRow("Plasma") << "KDE"
                                << "plasma" << int(TWallpaperMechanism::Plasma);
        QTest::newRow("Xfce") << "XFCE"
                              << "xfce" << int(TWallpaperMechanism::Xfce);
        // With no current desktop, the session alone decides: "plasmawayland" gives Plasma.
        QTest::newRow("session alone") << ""
                                       << "plasmawayland" << int(TWallpaperMechanism::Plasma);
        // A name that no mechanism knows, such as i3 in both columns, gives None, as two empty
        // names do.
        QTest::newRow("window manager alone") << "i3"
                                              << "i3" << int(TWallpaperMechanism::None);
        QTest::newRow("nothing") << ""
                                 << "" << int(TWallpaperMechanism::None);
    }

    void desktopIsKnownByItsNames()
    {
        QFETCH(QString, currentDesktop);
        QFETCH(QString, session);
        QTEST(int(DesktopMechanism(currentDesktop, session)), "mechanism");
    }

    void eachDesktopIsToldTheFileAndTheStyle_data()
    {
        QTest::addColumn<int>("mechanism");
        QTest::addColumn<int>("style");
        QTest::addColumn<QStringList>("commands");
        // GNOME expects picture-options before the URIs and the same URI for the dark variant. In
        // the URI a space becomes %20, while MATE, Xfce, feh and xwallpaper get the plain path.
        const QString gnome = QStringLiteral("gsettings set org.gnome.desktop.background ");
        QTest::newRow("GNOME centre") << int(TWallpaperMechanism::Gnome) << int(wsCenter)
                                      << QStringList{gnome + "picture-options centered",
                                                     gnome + "picture-uri file:///w/a%20b.bmp",
                                                     gnome + "picture-uri-dark file:///w/a%20b.bmp"};
        QTest::newRow("Cinnamon tile")
            << int(TWallpaperMechanism::Cinnamon) << int(wsTile)
            << QStringList{"gsettings set org.cinnamon.desktop.background picture-options wallpaper",
                           "gsettings set org.cinnamon.desktop.background picture-uri file:///w/a%20b.bmp"};
        QTest::newRow("MATE stretch") << int(TWallpaperMechanism::Mate) << int(wsStretch)
                                      << QStringList{"gsettings set org.mate.background picture-options stretched",
                                                     "gsettings set org.mate.background picture-filename /w/a b.bmp"};
        const QString xfce = QStringLiteral("xfconf-query -c xfce4-desktop -p /backdrop/screen0/");
        // Xfce gets a pair of commands for each last-image property passed in; the pair's first
        // command uses the same path ending in image-style. Stretch is written as 3 here.
        QTest::newRow("Xfce stretch, two monitors")
            << int(TWallpaperMechanism::Xfce) << int(wsStretch)
            << QStringList{xfce + "monitorHDMI-1/workspace0/image-style -n -t int -s 3",
                           xfce + "monitorHDMI-1/workspace0/last-image -n -t string -s /w/a b.bmp",
                           xfce + "monitor0/workspace1/image-style -n -t int -s 3",
                           xfce + "monitor0/workspace1/last-image -n -t string -s /w/a b.bmp"};
        QTest::newRow("feh tile") << int(TWallpaperMechanism::Feh) << int(wsTile)
                                  << QStringList{"feh --bg-tile /w/a b.bmp"};
        QTest::newRow("xwallpaper stretch")
            << int(TWallpaperMechanism::Xwallpaper) << int(wsStretch) << QStringList{"xwallpaper --stretch /w/a b.bmp"};
        // A desktop with no mechanism yields no commands at all, not an error.
        QTest::newRow("unknown desktop") << int(TWallpaperMechanism::None) << int(wsCenter) << QStringList{};
    }

    void eachDesktopIsToldTheFileAndTheStyle()
    {
        QFETCH(int, mechanism);
        QFETCH(int, style);
        // The Xfce last-image properties handed to WallpaperCommands. Only the Xfce row builds
        // commands from them; the other rows ignore them.
        const QStringList xfceImages{QStringLiteral("/backdrop/screen0/monitorHDMI-1/workspace0/last-image"),
                                     QStringLiteral("/backdrop/screen0/monitor0/workspace1/last-image")};
        QStringList commands;
        for (const TCommand& command :
             WallpaperCommands(TWallpaperMechanism(mechanism), QStringLiteral("/w/a b.bmp"), style, xfceImages))
            commands << (QStringList{command.Program} + command.Arguments).join(QLatin1Char(' '));
        QTEST(commands, "commands");
    }

    void plasmaRunsAScriptOnEveryDesktop_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("fillMode");
        QTest::newRow("centre") << int(wsCenter) << "6";
        QTest::newRow("tile") << int(wsTile) << "3";
        QTest::newRow("stretch") << int(wsStretch) << "0";
    }

    void plasmaRunsAScriptOnEveryDesktop()
    {
        QFETCH(int, style);
        QFETCH(QString, fillMode);
        // The path holds a space and double quotes. The checks expect them as %20 and %22 inside a
        // file URL, so no raw quote appears in the script's string literal.
        const std::vector<TCommand> commands =
            WallpaperCommands(TWallpaperMechanism::Plasma, QStringLiteral("/w/say \"hi\".bmp"), style);
        QCOMPARE(commands.size(), size_t(1));
        QCOMPARE(commands[0].Program, QStringLiteral("dbus-send"));
        // The script is the last argument, carrying the "string:" type prefix that dbus-send
        // arguments take.
        const QString script = commands[0].Arguments.last();
        QVERIFY(script.startsWith(QStringLiteral("string:var all = desktops();")));
        QVERIFY(script.contains(QStringLiteral("d.writeConfig(\"Image\", \"file:///w/say%20%22hi%22.bmp\");")));
        // The row's fill mode number must appear in the writeConfig call, for example 3 for tile.
        QVERIFY(script.contains(QStringLiteral("d.writeConfig(\"FillMode\", %1);").arg(fillMode)));
    }

    void wallpaperGoesBesideTheProgramOrIntoTheUsersDataFolder()
    {
        const QString programFolder = home_.filePath(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(programFolder));
        // A folder that exists and can be written gets the file directly inside it.
        QCOMPARE(WallpaperFileName(programFolder), QDir(programFolder).filePath(QStringLiteral("_mottel.bmp")));

        // This folder is never created, so the name falls back to the mottel folder under
        // XDG_DATA_HOME.
        const QString unwritable = home_.filePath(QStringLiteral("no-such-folder"));
        const QString dataFolder = home_.filePath(QStringLiteral("data/mottel"));
        QCOMPARE(WallpaperFileName(unwritable), QDir(dataFolder).filePath(QStringLiteral("_mottel.bmp")));
        // WallpaperFileName creates the data folder as well as naming the file in it.
        QVERIFY(QFileInfo(dataFolder).isDir());
    }

    void helpIsLookedForBesideTheProgramThenInTheDataFolder()
    {
        const QStringList folders = HelpFolders();
        // The program folder comes first, then ../share/mottel next to it, cleaned to an absolute
        // path.
        QVERIFY(folders.size() >= 2);
        QCOMPARE(folders[0], QCoreApplication::applicationDirPath());
        QCOMPARE(folders[1], QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/mottel"));

        const QString first = home_.filePath(QStringLiteral("help1"));
        const QString second = home_.filePath(QStringLiteral("help2"));
        QVERIFY(QDir().mkpath(first) && QDir().mkpath(second));
        // The file goes into the second folder first, to show a later folder is used when an
        // earlier one lacks it. Once the first folder has the file too, it wins.
        writeFile(QDir(second).filePath(HelpFileName));
        QCOMPARE(FindHelpFile({first, second}), QDir(second).filePath(HelpFileName));
        writeFile(QDir(first).filePath(HelpFileName));
        QCOMPARE(FindHelpFile({first, second}), QDir(first).filePath(HelpFileName));
    }

    void helpOpensInTheBrowser()
    {
        const QString folder = home_.filePath(QStringLiteral("help3"));
        QVERIFY(QDir().mkpath(folder));
        writeFile(QDir(folder).filePath(HelpFileName));
        // Cleared first because the recorder is shared by every test.
        browser_.Opened.clear();
        ShowHelp(nullptr, {folder});
        QCOMPARE(browser_.Opened, QList<QUrl>{QUrl::fromLocalFile(QDir(folder).filePath(HelpFileName))});
    }

    void missingHelpSaysWhereItBelongs()
    {
        const QString empty = home_.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(empty));
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // Registered before ShowHelp, which shows the error box modally. The callback reads the
        // box and clicks OK so that ShowHelp can return.
        whenModalShown<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        browser_.Opened.clear();
        ShowHelp(nullptr, {empty});
        QCOMPARE(title, QStringLiteral("エラー"));
        QCOMPARE(icon, QMessageBox::Critical);
        // The message is compared line by line after splitting on newlines, including the empty
        // second line.
        QCOMPARE(text.split(QLatin1Char('\n')),
                 (QStringList{"Mottel.html が見つかりません", "", "ﾍﾙﾌﾟを見るためには実行ﾌｧｲﾙのあるﾌｫﾙﾀﾞに",
                              "Mottel.html", "というﾌｧｲﾙがなければいけません。"}));
        // When no help file is found, nothing is handed to the browser.
        QVERIFY(browser_.Opened.isEmpty());
    }
};

QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"
