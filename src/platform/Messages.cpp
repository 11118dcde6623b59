/*
 * Holds the message language in one atomic, Japanese until set, read by any thread.
 */
#include "platform/Messages.h"

#include <atomic>

namespace mottel {

namespace {

std::atomic<TMessageLanguage> language{TMessageLanguage::Japanese};

} // namespace

void SetMessageLanguage(TMessageLanguage value)
{
    language = value;
}

TMessageLanguage MessageLanguage()
{
    return language;
}

} // namespace mottel
