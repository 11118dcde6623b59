/*
 * Gives zlib allocation and release callbacks built on malloc and free, returning null when items
 * times size would overflow size_t.
 */
#include "png/ZlibMemory.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace mottel {

void* ZlibAllocate(void*, unsigned items, unsigned size)
{
    if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size)
        return nullptr;
    return std::malloc(static_cast<std::size_t>(items) * size);
}

void ZlibFree(void*, void* address)
{
    std::free(address);
}

} // namespace mottel
