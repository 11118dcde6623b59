#pragma once

#include <QString>

#include <functional>
#include <utility>

namespace mottel {

// The one place where errors end: call it inside a catch block. It puts the screen cursor
// back to normal and shows the error's message in a message box titled "Mottel".
void HandleException();

// Where HandleException sends the message; by default a modal message box. Tests record it.
using TErrorReporter = std::function<void(const QString& message)>;
TErrorReporter SetErrorReporter(TErrorReporter reporter);

// Runs a command; an error that leaves it is shown and the program carries on. Every command,
// menu item and window event handler of the program runs through here, so that no exception
// unwinds through Qt's own code.
template <typename Command>
void Guarded(Command&& command)
{
    try {
        std::forward<Command>(command)();
    } catch (...) {
        HandleException();
    }
}

// The wait cursor for the life of one long operation, restored on every way out of it.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

} // namespace mottel
