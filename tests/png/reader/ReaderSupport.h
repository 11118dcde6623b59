#pragma once

// Reading a PNG through the reader in the tests, and looking at what it produced.

#include "platform/Bitmap.h"
#include "png/DOZORUReadStream.h"

#include "support/Files.h"
#include "support/Pixels.h"
#include "support/PngChunks.h"

#include <memory>
#include <vector>

namespace mottel::test {

struct Decoded {
    TBitmap bitmap;
    TBitmap mask;
    TPngTimeStamp time;
    TPngChromaticities chromaticities;
    TPngGifControl gif;
    std::unique_ptr<TDOZORUReadStream> reader = std::make_unique<TDOZORUReadStream>();
};

// Reads the whole file from a memory stream into a bitmap with a mask target and every record.
std::unique_ptr<Decoded> decode(const Bytes& file);

// Small valid files that between them pass through most of the reader: the mutation sweep's
// and the fuzzer's seeds (fuzz/corpus/png, written by write_png_seeds).
std::vector<NamedFile> pngSeedFiles();

} // namespace mottel::test
