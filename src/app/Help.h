#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace mottel {

// The help page's name, looked for in HelpFolders.
inline const QString HelpFileName = QStringLiteral("Mottel.html");

// Where the help page may lie, in order: beside the executable (a build), then the installed
// data folder next to it (<prefix>/bin/../share/mottel), then the system's data folders.
QStringList HelpFolders();

// The first folder's help page that exists, or an empty string.
QString FindHelpFile(const QStringList& folders);

enum class TOpenResult { Opened, FileNotFound, NotOpened };

// Opens a document with the user's program for its type; the desktop may start that program
// asynchronously, and the caller does not wait for it.
TOpenResult ExecuteFile(const QString& fileName);

// The error beep, then a modal error box titled "エラー" with the text and an OK button.
void ErrorMessage(QWidget* parent, const QString& text);

// What the user is told when the help page is nowhere to be found.
QString HelpMissingMessage();

// Opens the help page in the user's browser. Without it, beeps and says where it belongs; a
// desktop that cannot open it is not reported.
void ShowHelp(QWidget* parent, const QStringList& folders = HelpFolders());

} // namespace mottel
