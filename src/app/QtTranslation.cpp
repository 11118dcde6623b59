#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace mottel {

bool InstallQtTranslation()
{
    // The program speaks Japanese whatever the user's locale, so Qt's texts do too.
    auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // The application owns it from here on.
    return QCoreApplication::installTranslator(translator.release());
}

} // namespace mottel
