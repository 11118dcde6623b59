#pragma once

#include <string>

namespace mottel {

// The language of the messages the shared layers compose themselves: the desktop program's are
// Japanese, the batch converter's English. Chosen once at start, before other threads run.
enum class TMessageLanguage { Japanese, English };

void SetMessageLanguage(TMessageLanguage language);
TMessageLanguage MessageLanguage();

// The text in the language in use.
inline std::string Localized(const std::string& japanese, const std::string& english)
{
    return MessageLanguage() == TMessageLanguage::English ? english : japanese;
}

} // namespace mottel
