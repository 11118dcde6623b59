#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs an action on the next modal window of type T once it is showing, from inside its event
// loop, so that a test can look at a modal dialog and close it. Gives up after a few seconds,
// leaving the dialog open and the test to fail on what it expected.
template <class T>
void whenModalShown(std::function<void(T*)> action, int timeoutMs = 5000)
{
    auto* timer = new QTimer;
    auto remaining = std::make_shared<int>(timeoutMs / 10);
    QObject::connect(timer, &QTimer::timeout, [timer, remaining, action] {
        T* window = qobject_cast<T*>(QApplication::activeModalWidget());
        if (window == nullptr || !window->isVisible()) {
            if (--*remaining <= 0)
                timer->deleteLater();
            return;
        }
        timer->stop();
        timer->deleteLater();
        action(window);
    });
    timer->start(10);
}
