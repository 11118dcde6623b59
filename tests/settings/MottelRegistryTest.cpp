/*
 * Checks TMottelRegistry's loading and saving against an INI file kept under a temporary
 * XDG_CONFIG_HOME. It covers defaults with no file, the exact text written, lenient reading of
 * stored values held to each setting's range, and the errors for malformed, unreadable or
 * unwritable files. The constructor loads, so a test first writes the file with writeIni and then
 * constructs; Flush saves, and readIni reads the result back. cleanup deletes the file after each
 * test so the next one starts as a first run; tests that leave a folder, pipe or link remove it
 * themselves.
 */
#include "platform/Exceptions.h"
#include "settings/RegistryIniFile.h"
#include "settings/UMottelRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace mottel;

class MottelRegistryTest : public QObject {
    Q_OBJECT

private:
    // One folder for the whole run, used as the configuration home by every test and deleted when
    // the test object is destroyed.
    QTemporaryDir configHome_;

    // The path the store is expected to use, matched once in initTestCase against
    // TRegistryIniFile::FileNameOfKey.
    QString iniPath() const { return configHome_.filePath(QStringLiteral("Ketlow/Mottel.ini")); }

    // Creates the Ketlow folder first, since some tests remove it; Truncate drops whatever an
    // earlier step wrote.
    void writeIni(const QByteArray& text)
    {
        QVERIFY(QDir().mkpath(configHome_.filePath(QStringLiteral("Ketlow"))));
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    // Gives 0 when the path cannot be stat'ed, so a missing file compares as inode 0.
    static ino_t inodeOf(const QString& path)
    {
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
    }

    // A missing file and an empty one both come back as an empty array.
    QByteArray readIni() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        // Never the user's own settings: the store looks under XDG_CONFIG_HOME.
        QVERIFY(configHome_.isValid());
        // Must be set before any TMottelRegistry is built, since the store finds its file through
        // this variable.
        qputenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit());
        QCOMPARE(TRegistryIniFile::FileNameOfKey(QStringLiteral("Software\\Ketlow\\Mottel")), iniPath());
    }

    // Runs after every test function and every data row. QFile::remove deletes a file, pipe or
    // link but not a folder.
    void cleanup() { QFile::remove(iniPath()); }

    void firstRunTakesDefaultsAndWritesNothing()
    {
        TMottelRegistry settings;
        QVERIFY(settings.ShowStatusBar);
        QVERIFY(settings.ShowToolBar);
        QCOMPARE(settings.ColorNum(), 2);
        const TConversionSettings& conversion = settings.Conversion;
        QVERIFY(!conversion.IsMedian && !conversion.IsPreShadeOff && !conversion.IsRandom && !conversion.IsShadeOff);
        QCOMPARE(settings.Width, 0);
        QCOMPARE(settings.Height, 0);
        QCOMPARE(settings.X, 0);
        QCOMPARE(settings.Y, 0);
        QCOMPARE(conversion.Colors[0], 0x000000);
        QCOMPARE(conversion.Colors[1], 0x555555);
        QCOMPARE(conversion.Colors[2], 0xAAAAAA);
        QCOMPARE(conversion.Colors[3], 0xFFFFFF);
        // Loading defaults alone creates no file.
        QVERIFY(!QFileInfo::exists(iniPath()));
    }

    void roundTripWritesAllFifteenAsDecimalText()
    {
        {
            // The inner scope ends the first store before the file is read, so only the file
            // carries values into the reload.
            TMottelRegistry settings;
            settings.ShowStatusBar = false;
            settings.SetColorNum(-2);
            settings.Conversion.IsShadeOff = true;
            settings.X = -12;
            settings.Width = 500;
            settings.Conversion.Colors[1] = 0x123456;
            settings.Flush();
        }
        const QByteArray text = readIni();
        // Colours are written in decimal: 1193046 is 0x123456, 11184810 is 0xAAAAAA, 16777215 is
        // 0xFFFFFF.
        for (const char* line :
             {"[View]", "ShowStatusBar=0", "ShowToolBar=1", "ColorNum=-2", "IsMedian=0", "IsPreShadeOff=0",
              "IsRandom=0", "IsShadeOff=1", "[Form]", "Height=0", "Width=500", "X=-12", "Y=0", "[Color]", "Black=0",
              "Gray1=1193046", "Gray2=11184810", "White=16777215"})
            QVERIFY2(text.contains(QByteArray(line) + '\n'), line);
        // Fifteen is 7 values in View, 4 in Form and 4 in Color.
        QCOMPARE(text.count('='), 15);
        // The whole file, in the order of the values.
        QCOMPARE(text, QByteArray("[View]\nShowStatusBar=0\nShowToolBar=1\nColorNum=-2\nIsMedian=0\nIsPreShadeOff=0\n"
                                  "IsRandom=0\nIsShadeOff=1\n\n[Form]\nHeight=0\nWidth=500\nX=-12\nY=0\n\n"
                                  "[Color]\nBlack=0\nGray1=1193046\nGray2=11184810\nWhite=16777215\n"));

        // A fresh store reads back what the first one flushed.
        TMottelRegistry again;
        QVERIFY(!again.ShowStatusBar);
        QCOMPARE(again.ColorNum(), -2);
        QVERIFY(again.Conversion.IsShadeOff);
        QCOMPARE(again.X, -12);
        QCOMPARE(again.Width, 500);
        QCOMPARE(again.Conversion.Colors[1], 0x123456);
    }

    // ColorNum keeps only -2, 2, 4 and 256; other numbers and text give 2. 4294967300 is 2^32 + 4,
    // so reading it wrapped to 32 bits would give the valid mode 4; the row expects 2. IsMedian
    // takes any nonzero integer as true and keeps false for text; ShowToolBar=abc keeps the
    // default true.
    void storedTextIsReadLeniently_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("colorNum");
        QTest::addColumn<bool>("isMedian");
        QTest::addColumn<bool>("showToolBar");
        QTest::newRow("mode 4") << QByteArray("ColorNum=4") << 4 << false << true;
        QTest::newRow("mode -2") << QByteArray("ColorNum=-2") << -2 << false << true;
        QTest::newRow("mode 256") << QByteArray("ColorNum=256") << 256 << false << true;
        QTest::newRow("mode 3") << QByteArray("ColorNum=3") << 2 << false << true;
        QTest::newRow("mode 0") << QByteArray("ColorNum=0") << 2 << false << true;
        QTest::newRow("mode abc") << QByteArray("ColorNum=abc") << 2 << false << true;
        QTest::newRow("mode too wide") << QByteArray("ColorNum=4294967300") << 2 << false << true;
        QTest::newRow("median abc") << QByteArray("IsMedian=abc") << 2 << false << true;
        QTest::newRow("median 7") << QByteArray("IsMedian=7") << 2 << true << true;
        QTest::newRow("median -1") << QByteArray("IsMedian=-1") << 2 << true << true;
        QTest::newRow("tool bar abc keeps true") << QByteArray("ShowToolBar=abc") << 2 << false << true;
        QTest::newRow("tool bar 0") << QByteArray("ShowToolBar=0") << 2 << false << false;
    }

    void storedTextIsReadLeniently()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, colorNum);
        QFETCH(bool, isMedian);
        QFETCH(bool, showToolBar);
        // The file holds only [View] and the one entry, so every other value stays at its default.
        writeIni("[View]\n" + entry + "\n");
        TMottelRegistry settings;
        QCOMPARE(settings.ColorNum(), colorNum);
        QCOMPARE(settings.Conversion.IsMedian, isMedian);
        QCOMPARE(settings.ShowToolBar, showToolBar);
    }

    // -5 is raised to 0; 33554431 is 0x1FFFFFF and is lowered to 0xFFFFFF; text keeps the default
    // Black of 0.
    void storedColoursAreHeldToColourValues_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("black");
        QTest::newRow("in range") << QByteArray("Black=1193046") << 0x123456;
        QTest::newRow("negative is black") << QByteArray("Black=-5") << 0x000000;
        QTest::newRow("bits above 23 saturate blue") << QByteArray("Black=33554431") << 0xFFFFFF;
        QTest::newRow("not an integer keeps the default") << QByteArray("Black=abc") << 0x000000;
    }

    void storedColoursAreHeldToColourValues()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, black);
        writeIni("[Color]\n" + entry + "\n");
        {
            TMottelRegistry settings;
            QCOMPARE(settings.Conversion.Colors[0], black);
            settings.Flush();
        }
        // Flush writes the held value, not the stored text: Black=-5 comes back as Black=0.
        QVERIFY(readIni().contains("Black=" + QByteArray::number(black) + '\n'));
    }

    void setColorNumKeepsOnlyTheFourModes()
    {
        TMottelRegistry settings;
        for (int mode : {-2, 2, 4, 256}) {
            settings.SetColorNum(mode);
            QCOMPARE(settings.ColorNum(), mode);
        }
        // An invalid mode gives 2, not the 256 set just before.
        settings.SetColorNum(8);
        QCOMPARE(settings.ColorNum(), 2);
    }

    // DotSize, KeepAlpha and Zoom are written only once they differ from their defaults 1, false
    // and 100; from then on they stay in the file even when set back. ZoomToFit reads back as 0.
    void laterValuesAreWrittenOnlyOnceChanged()
    {
        // A user who never changes them keeps the file of the fifteen values.
        {
            TMottelRegistry settings;
            QCOMPARE(settings.Conversion.DotSize, 1);
            QVERIFY(!settings.Conversion.KeepAlpha);
            QCOMPARE(settings.Zoom, 100);
            settings.Flush();
        }
        const QByteArray fifteen = readIni();
        QCOMPARE(fifteen.count('='), 15);

        {
            TMottelRegistry settings;
            settings.SetDotSize(6);
            settings.Conversion.KeepAlpha = true;
            settings.Zoom = TMottelRegistry::ZoomToFit;
            settings.Flush();
        }
        // The fifteen as they were, the others at the end of View.
        QByteArray expected = fifteen;
        // The three new keys go straight after IsShadeOff, the last of View's fifteen.
        expected.replace("IsShadeOff=0\n", "IsShadeOff=0\nDotSize=6\nKeepAlpha=1\nZoom=0\n");
        QCOMPARE(readIni(), expected);
        {
            TMottelRegistry settings;
            QCOMPARE(settings.Conversion.DotSize, 6);
            QVERIFY(settings.Conversion.KeepAlpha);
            QCOMPARE(settings.Zoom, 0);
            // Back at the defaults: stored values are updated, not left behind.
            settings.SetDotSize(1);
            settings.Conversion.KeepAlpha = false;
            settings.Zoom = 300;
            settings.Flush();
        }
        // DotSize=1 and KeepAlpha=0 are defaults again, yet the lines remain with the new values.
        expected.replace("DotSize=6\nKeepAlpha=1\nZoom=0\n", "DotSize=1\nKeepAlpha=0\nZoom=300\n");
        QCOMPARE(readIni(), expected);
        TMottelRegistry again;
        QCOMPARE(again.Conversion.DotSize, 1);
        QVERIFY(!again.Conversion.KeepAlpha);
        QCOMPARE(again.Zoom, 300);
    }

    // 64 is accepted; 0, 65, -3 and text all give the default 1.
    void storedDotSizeIsHeldToItsRange_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<int>("dotSize");
        QTest::newRow("in range") << QByteArray("DotSize=64") << 64;
        QTest::newRow("zero") << QByteArray("DotSize=0") << 1;
        QTest::newRow("too large") << QByteArray("DotSize=65") << 1;
        QTest::newRow("negative") << QByteArray("DotSize=-3") << 1;
        QTest::newRow("not an integer") << QByteArray("DotSize=big") << 1;
    }

    void storedDotSizeIsHeldToItsRange()
    {
        QFETCH(QByteArray, entry);
        QFETCH(int, dotSize);
        writeIni("[View]\n" + entry + "\n");
        TMottelRegistry settings;
        QCOMPARE(settings.Conversion.DotSize, dotSize);
    }

    void malformedFileFailsTheLoadAndIsKept()
    {
        const QByteArray stored = "[Form]\nWidth=640\nthis is not a setting\n";
        writeIni(stored);
        try {
            TMottelRegistry settings;
            QFAIL("a malformed file loaded");
        } catch (const ERegistryException& error) {
            QVERIFY(QString::fromStdString(error.Message()).contains(QStringLiteral("3 行目")));
        }
        QCOMPARE(readIni(), stored);
    }

    // Something that exists where the file should be but is no settings file fails the load
    // with the reason, at once: a device is never read without end, a pipe never waited on.
    void unreadableFileFailsTheLoad_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // kind says what to put at the file's path; any other value is the target of a symbolic
        // link, so "/dev/zero" links to that device.
        QTest::newRow("folder") << "folder"
                                << "フォルダです";
        QTest::newRow("endless device") << "/dev/zero"
                                        << "通常のファイルではありません";
        QTest::newRow("pipe") << "pipe"
                              << "通常のファイルではありません";
        QTest::newRow("too large") << "large"
                                   << "大きすぎます";
    }

    void unreadableFileFailsTheLoad()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(QDir().mkpath(configHome_.filePath(QStringLiteral("Ketlow"))));
        const QByteArray path = QFile::encodeName(iniPath());
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(iniPath()));
        else if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else if (kind == QLatin1String("large"))
            writeIni(QByteArray(2 << 20, ';'));
        else
            QVERIFY(QFile::link(kind, iniPath()));
        try {
            TMottelRegistry settings;
            QFAIL("loaded");
        } catch (const ERegistryException& error) {
            // The reason ends the message; error.what() is printed if the check fails.
            QVERIFY2(QString::fromStdString(error.Message()).endsWith(reason), error.what());
        }
        // removeRecursively clears the folder case and QFile::remove the pipe, link or large file;
        // cleanup alone would leave a folder behind.
        QDir(iniPath()).removeRecursively();
        QFile::remove(iniPath());
    }

    void saveReplacesTheFileWhole()
    {
        // Written by hand: a lower-case "width" with spaces around '=', and a section the store
        // does not use.
        writeIni("; kept by hand\n[Form]\nwidth = 640\n[Other]\nKeep=yes\n");
        // Taken before the load so it can be compared after Flush.
        const auto oldInode = inodeOf(iniPath());
        TMottelRegistry settings;
        settings.Flush();
        // A new file renamed over the old one, not the old one rewritten in place.
        QVERIFY(inodeOf(iniPath()) != oldInode);
        // Names compare without regard to case; values of others stay.
        QVERIFY(readIni().contains("width=640\n"));
        // width=640 keeps the file's spelling of the name, with no second Width added; 16 is the
        // store's 15 values plus Keep.
        QVERIFY(readIni().contains("[Other]\nKeep=yes\n"));
        QCOMPARE(readIni().count('='), 16);
    }

    void failedSaveLeavesTheStoredValues()
    {
        const QByteArray stored = "[Form]\nWidth=640\n";
        writeIni(stored);
        TMottelRegistry settings;
        settings.Width = 1024;
        settings.Conversion.Colors[2] = 0x010203;

        // Files may not grow past 100 bytes: the complete settings do not fit.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        bool failed = false;
        try {
            settings.Flush();
        } catch (const ERegistryException&) {
            failed = true;
        }
        // The old limit is restored before any check, because a failed QVERIFY returns at once and
        // would leave the 100-byte limit on later tests.
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(failed);
        // The old file is intact, and no temporary file is left beside it.
        QCOMPARE(readIni(), stored);
        QCOMPARE(QDir(configHome_.filePath(QStringLiteral("Ketlow"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("Mottel.ini")});
    }

    void missingFolderIsCreatedOnSave()
    {
        // Flush must create the removed folder again.
        QVERIFY(QDir(configHome_.filePath(QStringLiteral("Ketlow"))).removeRecursively());
        TMottelRegistry settings;
        settings.Flush();
        QVERIFY(readIni().contains("ColorNum=2\n"));
    }

    void folderThatCannotBeMadeFailsTheSave()
    {
        QVERIFY(QDir(configHome_.filePath(QStringLiteral("Ketlow"))).removeRecursively());
        // A regular file named Ketlow takes the folder's path, so the folder cannot be made.
        QFile blocker(configHome_.filePath(QStringLiteral("Ketlow")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TMottelRegistry settings;
        QVERIFY_THROWS_EXCEPTION(ERegistryException, settings.Flush());
        // Removed so that later tests can create the folder.
        QVERIFY(QFile::remove(blocker.fileName()));
    }
};

QTEST_GUILESS_MAIN(MottelRegistryTest)
#include "MottelRegistryTest.moc"
