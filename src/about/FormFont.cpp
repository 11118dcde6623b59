/*
 * Gives the form font families, in the order QFont tries them.
 */
#include "about/FormFont.h"

namespace mottel {

QStringList FormFontFamilies()
{
    return {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
}

} // namespace mottel
