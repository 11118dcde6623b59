#include "about/ApplicationIcon.h"
#include "app/ErrorHandler.h"
#include "app/Main.h"
#include "png/DOZORU.h"
#include "settings/UColorSettings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Errors that escape an event handler end here rather than in Qt's event loop.
class TMottelApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            mottel::HandleException();
            return false;
        }
    }
};

} // namespace

int main(int argc, char* argv[])
{
    TMottelApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ketlow"));
    QApplication::setApplicationName(QStringLiteral("Mottel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mottel"));
    QApplication::setApplicationVersion(QStringLiteral(MOTTEL_VERSION));
    QApplication::setWindowIcon(mottel::ApplicationIcon());
    // Qt's own texts (standard buttons, the file dialog) in Japanese like the rest of the window,
    // from Qt's translations where they are installed.
    QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MOTTEL_APP_ID));
    mottel::RegisterPngFormat();

    int result = 0;
    {
        mottel::TfrmMain frmMain(QApplication::arguments());
        // Hidden until the colour command shows it; it lives as long as the main window.
        mottel::TfrmColorSettings frmColorSettings(&frmMain);
        frmMain.show();
        result = QApplication::exec();
    }
    mottel::UnregisterPngFormat();
    return result;
}
