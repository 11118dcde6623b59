#pragma once

// Small JPEG files made with libjpeg's encoder, for the decoder's tests and the fuzzer's seeds.

#include "support/Files.h"
#include "support/Pixels.h"

#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

namespace mottel::test {

struct JpegRecipe {
    int width = 64;
    int height = 48;
    // The samples handed to the encoder: JCS_RGB (3 a pixel), JCS_GRAYSCALE (1) or JCS_CMYK (4).
    J_COLOR_SPACE inputSpace = JCS_RGB;
    // How the file stores them: JCS_YCbCr, JCS_RGB, JCS_GRAYSCALE, JCS_CMYK or JCS_YCCK.
    J_COLOR_SPACE fileSpace = JCS_YCbCr;
    bool progressive = false;
    bool adobeMarker = true; // only written for CMYK and YCCK files
    bool fullChroma = true;  // 4:4:4 rather than the default 4:2:0
    int quality = 95;
    bool arithmetic = false; // arithmetic rather than Huffman coding
    int restartRows = 0;     // a restart marker every so many MCU rows
    Bytes app1;              // an APP1 payload to write ("Exif\0\0..."), if not empty
};

// Encodes the samples (rows top-down, interleaved in recipe.inputSpace) into a JPEG file.
Bytes encodeJpeg(const JpegRecipe& recipe, const Bytes& samples);

// An APP1 payload "Exif\0\0" + TIFF header + IFD0 holding one unrelated tag and then the
// orientation tag (type SHORT, count 1).
Bytes exifWithOrientation(int orientation, bool littleEndian);

// The colours of the test picture's 16 x 16 blocks.
const std::vector<Rgb>& blockColours();

// The test picture: 16 x 16 blocks of blockColours() in reading order, repeating; width and
// height in whole blocks. Grey pictures use the colours' green; CMYK ones carry the inks
// (255 minus red, green, blue, with black where all three are dark) stored inverted or not.
Bytes blockSamples(const JpegRecipe& recipe, bool invertedCmyk);

// A deterministic, irregular picture (no two neighbours alike) in RGB.
Bytes noiseSamples(int width, int height);

// The tiny files written as the fuzzer's seeds.
std::vector<NamedFile> jpegSeedFiles();

} // namespace mottel::test
