// Colour values 0x00BBGGRR split into channels and joined again.

#include "platform/ColorValue.h"

#include <gtest/gtest.h>

namespace mottel {
namespace {

TEST(ColorValue, RedIsTheLowByteAndBlueTheThird)
{
    EXPECT_EQ(ChannelsOf(0x00FF8040), (TColorChannels{0x40, 0x80, 0xFF}));
    EXPECT_EQ(ColorValueOf(0x40, 0x80, 0xFF), 0x00FF8040);
    EXPECT_EQ(ColorValueOf(ChannelsOf(0x00123456)), 0x00123456);
    // The top byte (a palette index flag in the codecs, or noise) is not a channel.
    EXPECT_EQ(ChannelsOf(0x01000003), (TColorChannels{3, 0, 0}));
    EXPECT_EQ(ChannelsOf(-1), (TColorChannels{255, 255, 255}));
}

TEST(ColorValue, JoiningIsTheWeightedSumEvenOutsideAByte)
{
    // blue × 65536 + green × 256 + red, wrapping at 32 bits rather than overflowing.
    EXPECT_EQ(ColorValueOf(256, 0, 0), 0x00000100);
    EXPECT_EQ(ColorValueOf(0, -1, 0), -256);
    EXPECT_EQ(ColorValueOf(0xFFFF, 0xFFFF, 0xFFFF), static_cast<std::int32_t>(0xFFFFu * 0x010101u));
}

} // namespace
} // namespace mottel
