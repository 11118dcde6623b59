#pragma once

#include <QStringList>

namespace mottel {

// The font families of the forms: the one they were designed with where it exists, else a
// Japanese proportional Gothic that Linux has. Each form sets the size it was designed with.
QStringList FormFontFamilies();

} // namespace mottel
