#pragma once

#include <QIcon>

namespace mottel {

// The program's icon in every size it is drawn in, from the program's own resources; the
// program block makes it the application's window icon.
QIcon ApplicationIcon();

// Registers the pictures of this library (the icon sizes and the About box's picture). A static
// library's resources are otherwise dropped by the linker, since nothing names them.
void LoadAboutResources();

} // namespace mottel
