#pragma once

// zlib's memory for the inflater and the deflater.

namespace mottel {

// zlib takes its memory from the program's allocator, so an exhausted heap comes back to zlib
// as a null pointer (and to us as Z_MEM_ERROR) instead of an exception through C code. Sizes
// whose product overflows are refused the same way.
void* ZlibAllocate(void* opaque, unsigned items, unsigned size);
void ZlibFree(void* opaque, void* address);

} // namespace mottel
