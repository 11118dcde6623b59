#pragma once

namespace mottel {

// Qt's own texts (the file and colour dialogs, standard buttons, context menus) in Japanese,
// like the program's own: installs Qt's Japanese translation from Qt's translations folder into
// the running application. False when it is not installed; those texts then stay in English.
bool InstallQtTranslation();

} // namespace mottel
