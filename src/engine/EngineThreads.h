#pragma once

#include <cstdint>

namespace mottel {

// How many threads one conversion or filter may use; 1 converts on the calling thread alone.
// Starts at the number of processors. A program that converts several pictures at once gives
// each its share. Counts below 1 are taken as 1, counts above MaxEngineThreads as that.
inline constexpr int MaxEngineThreads = 256;
void SetEngineThreads(int threads);
int EngineThreads();

// The fewest pixels a band must have to get a thread of its own: below that, starting a thread
// costs more than it saves, so small pictures stay on one thread. Tests lower it to 1 to band
// even the smallest pictures.
inline constexpr std::int64_t DefaultMinimumBandPixels = 1 << 16;
void SetMinimumBandPixels(std::int64_t pixels);
std::int64_t MinimumBandPixels();

// A picture's rows split into bands of nearly equal height, one per thread, as the setting
// and the picture's size allow; always at least one band (maybe without rows).
class TRowBands {
public:
    TRowBands(int height, int width);

    int Count() const { return count_; }
    int FirstRow(int band) const { return static_cast<int>(static_cast<std::int64_t>(height_) * band / count_); }
    int EndRow(int band) const { return FirstRow(band + 1); }

private:
    int height_;
    int count_;
};

// Runs work(band) for every band, the first on the calling thread and each other on a thread
// of its own, and returns when all are done. If a thread cannot be started the calling thread
// runs the band itself; an exception from a band is rethrown here once all have ended.
void RunBandsOnThreads(int count, void (*work)(void* context, int band), void* context);

// work(band, firstRow, endRow) for every band of rows.
template <typename Work>
void RunInBands(const TRowBands& bands, Work&& work)
{
    struct Context {
        const TRowBands& bands;
        Work& work;
    } context{bands, work};
    RunBandsOnThreads(
        bands.Count(),
        [](void* opaque, int band) {
            auto& c = *static_cast<Context*>(opaque);
            c.work(band, c.bands.FirstRow(band), c.bands.EndRow(band));
        },
        &context);
}

} // namespace mottel
