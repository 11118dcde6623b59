/*
 * Locates and opens the program's HTML help page. HelpFolders builds the search list in priority
 * order. FindHelpFile returns the absolute path of the first regular file with the help name, or
 * an empty string. ShowHelp hands that path to the desktop through ExecuteFile. The user is told
 * only when no page is found or the file has gone by the time it is opened. A desktop that answers
 * NotOpened gets no message.
 */
#include "app/Help.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

namespace mottel {

QStringList HelpFolders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    // cleanPath resolves the "..": a program in /usr/bin gives /usr/share/mottel.
    QStringList folders{programFolder, QDir::cleanPath(programFolder + QStringLiteral("/../share/mottel"))};
    for (const QString& dataFolder : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(dataFolder).filePath(QStringLiteral("mottel"));
    // removeDuplicates keeps each first occurrence, so the search order survives when a data
    // folder repeats an earlier one.
    folders.removeDuplicates();
    return folders;
}

QString FindHelpFile(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QFileInfo page(QDir(folder).filePath(HelpFileName));
        if (page.isFile())
            return page.absoluteFilePath();
    }
    return {};
}

TOpenResult ExecuteFile(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return TOpenResult::FileNotFound;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileName).absoluteFilePath()))
               ? TOpenResult::Opened
               : TOpenResult::NotOpened;
}

void ErrorMessage(QWidget* parent, const QString& text)
{
    QApplication::beep();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("エラー"), text, QMessageBox::Ok, parent);
    box.exec();
}

QString HelpMissingMessage()
{
    return QStringLiteral("Mottel.html が見つかりません\n"
                          "\n"
                          "ﾍﾙﾌﾟを見るためには実行ﾌｧｲﾙのあるﾌｫﾙﾀﾞに\n"
                          "Mottel.html\n"
                          "というﾌｧｲﾙがなければいけません。");
}

void ShowHelp(QWidget* parent, const QStringList& folders)
{
    const QString page = FindHelpFile(folders);
    // ExecuteFile checks again because the page can be removed between finding and opening it.
    if (page.isEmpty() || ExecuteFile(page) == TOpenResult::FileNotFound)
        ErrorMessage(parent, HelpMissingMessage());
}

} // namespace mottel
