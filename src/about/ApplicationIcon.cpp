#include "about/ApplicationIcon.h"

// Outside the namespace: the macro declares the resource's registration function itself.
static int registerAboutResources()
{
    Q_INIT_RESOURCE(about);
    return 0;
}

namespace mottel {

void LoadAboutResources()
{
    static const int registered = registerAboutResources();
    (void)registered;
}

QIcon ApplicationIcon()
{
    LoadAboutResources();
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/about/mottel-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace mottel
