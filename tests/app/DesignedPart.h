#pragma once

#include <QLatin1String>
#include <QObject>
#include <QtGlobal>

// A control of a form by its name in the form's design (its object name), as a user finds it on
// the screen. A form without it ends the test run: every later check would be meaningless.
template <class T>
T* designedPart(const QObject& form, const char* name)
{
    T* part = form.findChild<T*>(QLatin1String(name));
    if (part == nullptr)
        qFatal("%s has no %s", qPrintable(form.objectName()), name);
    return part;
}
