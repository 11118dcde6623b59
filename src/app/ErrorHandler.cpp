/*
 * Turns the exception being handled into a message and passes it to a replaceable reporter, which
 * defaults to a critical message box over the active window. HandleException must run inside a
 * catch block, because the message is found by rethrowing the current exception. The reporter is a
 * function-local static that SetErrorReporter swaps, handing back the previous one. Each
 * TWaitCursor pushes one override cursor and pops it on destruction.
 */
#include "app/ErrorHandler.h"

#include "platform/Exceptions.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <exception>
#include <new>

namespace mottel {

namespace {

void showMessageBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Mottel"), message, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

TErrorReporter& errorReporter()
{
    static TErrorReporter reporter = showMessageBox;
    return reporter;
}

QString messageOfCurrentException()
{
    try {
        // Catch order matters: the program's Exception is matched before std::bad_alloc and the
        // general std::exception.
        throw;
    } catch (const Exception& error) {
        return QString::fromStdString(error.Message());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("メモリが足りません。");
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("不明なエラーが発生しました。");
    }
}

} // namespace

void HandleException()
{
    const QString message = messageOfCurrentException();
    // The guards have restored their cursors by now; anything still set belongs to nobody.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    errorReporter()(message);
}

TErrorReporter SetErrorReporter(TErrorReporter reporter)
{
    TErrorReporter previous = std::move(errorReporter());
    // An empty reporter restores the message box, so the reporter is never an empty function.
    errorReporter() = reporter ? std::move(reporter) : TErrorReporter(showMessageBox);
    return previous;
}

TWaitCursor::TWaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

} // namespace mottel
