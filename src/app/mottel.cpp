#include "about/ApplicationIcon.h"
#include "app/ErrorHandler.h"
#include "app/Main.h"
#include "app/QtTranslation.h"
#include "png/DOZORU.h"
#include "settings/UColorSettings.h"

#include <QApplication>
#include <QGuiApplication>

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
    // The application title. It is deliberately not set as the display name too: Qt would then
    // append " — Mottel" to the title of every other window.
    QApplication::setApplicationName(QStringLiteral("Mottel"));
    QApplication::setApplicationVersion(QStringLiteral(MOTTEL_VERSION));
    QApplication::setWindowIcon(mottel::ApplicationIcon());
    // Lets the desktop match the window to the installed menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(MOTTEL_APP_ID));
    mottel::InstallQtTranslation();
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
