/*
 * Keeps two process-wide settings in atomics, the engine thread count and the fewest pixels a band
 * may have, and uses them to split a picture's rows into bands that run in parallel. TRowBands
 * picks the band count from both settings and the picture size. RunBandsOnThreads then runs band 0
 * on the calling thread, along with any band whose thread could not start.
 */
#include "engine/EngineThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mottel {

namespace {

int processorCount()
{
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, MaxEngineThreads);
}

std::atomic<int> engineThreads{processorCount()};
std::atomic<std::int64_t> minimumBandPixels{DefaultMinimumBandPixels};

} // namespace

void SetEngineThreads(int threads)
{
    engineThreads = std::clamp(threads, 1, MaxEngineThreads);
}

int EngineThreads()
{
    return engineThreads;
}

void SetMinimumBandPixels(std::int64_t pixels)
{
    minimumBandPixels = std::max<std::int64_t>(pixels, 1);
}

std::int64_t MinimumBandPixels()
{
    return minimumBandPixels;
}

TRowBands::TRowBands(int height, int width) : height_(std::max(height, 0))
{
    const std::int64_t pixels = static_cast<std::int64_t>(height_) * std::max(width, 0);
    const std::int64_t worthThreads = std::max<std::int64_t>(pixels / MinimumBandPixels(), 1);
    // The count is the least of the thread setting, pixels per band (at least 1) and the height
    // (at least 1): 8 threads and 100×1000 pixels give 100000 / 65536 = 1 band.
    count_ = static_cast<int>(std::min<std::int64_t>({EngineThreads(), worthThreads, std::max(height_, 1)}));
}

void RunBandsOnThreads(int count, void (*work)(void* context, int band), void* context)
{
    if (count <= 1) {
        if (count == 1)
            work(context, 0);
        return;
    }
    std::vector<std::exception_ptr> errors(count);
    const auto runBand = [&](int band) {
        try {
            work(context, band);
        } catch (...) {
            errors[band] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(count - 1);
    // Declared outside the loop, so after a failed thread start it names the first band still to
    // run.
    int band = 1;
    try {
        for (; band < count; ++band)
            threads.emplace_back(runBand, band);
    } catch (const std::system_error&) {
        // Out of threads: the bands not started run here, after the first.
    }
    runBand(0);
    for (; band < count; ++band)
        runBand(band);
    for (std::thread& thread : threads)
        thread.join();
    // Rethrows only the lowest band's exception, after every thread has joined.
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace mottel
