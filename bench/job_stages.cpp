// The batch converter's job on one JPEG, stage by stage, each stage alone on one thread: read
// the file, decode it, convert it, pack the dots into bits, write a BMP, and write the 24-bit and
// the 1-bit PNG, each split into deflate (zlib alone on the PNG's own filtered rows, checked to
// give the file's very bytes) and the rest (the writer's time less zlib's: rows, chunks, sums).
// Then the whole job as the converter runs it (JPEG to the 24-bit PNG, on two threads) in turns
// with zlib alone on its rows: how much of the job is not the deflate that fixes its bytes.
// Usage: job_stages JPEG [RUNS]; prints the median of each stage in milliseconds.
#include "cli/ConvertFile.h"
#include "pipeline/Conversion.h"
#include "pipeline/IndexedPicture.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/JpegImage.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

using namespace mottel;
using Bytes = std::vector<std::uint8_t>;

double medianMilliseconds(int runs, const std::function<void()>& prepare, const std::function<void()>& stage)
{
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        stage();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

std::uint32_t be32(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// The zlib stream of a PNG file: its IDAT chunks' data one after the other.
Bytes idatData(const Bytes& png)
{
    Bytes data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(&png[at]);
        if (be32(&png[at + 4]) == be32(reinterpret_cast<const std::uint8_t*>("IDAT")))
            data.insert(data.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    return data;
}

Bytes inflated(const Bytes& compressed, std::size_t expected)
{
    Bytes rows(expected);
    uLongf length = rows.size();
    if (uncompress(rows.data(), &length, compressed.data(), compressed.size()) != Z_OK || length != expected)
        throw Exception("the PNG's rows do not inflate");
    return rows;
}

// What the PNG writer asks of zlib: a row at a time, out through a 32 KiB buffer.
Bytes deflated(const Bytes& rows, std::size_t rowBytes, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("deflateInit2 failed");
    Bytes out;
    out.reserve(rows.size() / 8);
    std::uint8_t buffer[32768];
    int result = Z_OK;
    for (std::size_t at = 0; result == Z_OK;) {
        const std::size_t count = std::min(rowBytes, rows.size() - at);
        stream.next_in = const_cast<std::uint8_t*>(rows.data() + at);
        stream.avail_in = static_cast<uInt>(count);
        at += count;
        const int flush = at == rows.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = buffer;
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
        } while (result == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
    }
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw Exception("deflate failed");
    return out;
}

Bytes pngBytes(const TBitmap& picture)
{
    TDOZORU png;
    png.Bitmap.Assign(picture);
    TMemoryStream stream;
    png.SaveToStream(stream);
    return stream.Bytes();
}

struct Stage {
    std::string name;
    double milliseconds;
};

// The PNG's filtered rows, as zlib gets them; checks that zlib alone gives the file's bytes.
Bytes filteredRows(const Bytes& file, const TBitmap& picture)
{
    const Bytes compressed = idatData(file);
    const std::size_t rowBytes = (static_cast<std::size_t>(picture.Width()) * picture.BitsPerPixel() + 7) / 8 + 1;
    Bytes rows = inflated(compressed, rowBytes * static_cast<std::size_t>(picture.Height()));
    if (deflated(rows, rowBytes, Z_DEFAULT_COMPRESSION) != compressed)
        throw Exception("zlib alone does not give the PNG's bytes");
    return rows;
}

// The writer and zlib alone on its rows in turns; the rest is the difference within each turn.
void pngStages(std::vector<Stage>& stages, const std::string& name, const TBitmap& picture, int runs)
{
    const Bytes rows = filteredRows(pngBytes(picture), picture);
    const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(picture.Height());
    TDOZORU png;
    png.Bitmap.Assign(picture);
    TMemoryStream file;
    const auto nothing = [] {};
    const auto empty = [&] {
        file.SetSize(rows.size());
        file.SetPosition(0);
    };
    std::vector<double> deflates, rests;
    for (int run = 0; run < runs; ++run) {
        const double whole = medianMilliseconds(1, empty, [&] { png.SaveToStream(file); });
        deflates.push_back(medianMilliseconds(1, nothing, [&] { deflated(rows, rowBytes, Z_DEFAULT_COMPRESSION); }));
        rests.push_back(whole - deflates.back());
    }
    std::sort(deflates.begin(), deflates.end());
    std::sort(rests.begin(), rests.end());
    stages.push_back({name + ": deflate (zlib alone)", deflates[deflates.size() / 2]});
    stages.push_back({name + ": the rest (the writer less zlib)", rests[rests.size() / 2]});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: job_stages JPEG [RUNS]\n");
        return 2;
    }
    const std::string input = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    try {
        std::vector<Stage> stages;
        TMemoryStream file;
        stages.push_back({"read the file", medianMilliseconds(
                                               runs, [] {}, [&] { file.LoadFromFile(input); })});

        TJPEGImage jpeg;
        TBitmap decoded;
        stages.push_back({"decode the JPEG",
                          medianMilliseconds(
                              runs, [&] { file.SetPosition(0); }, [&] { jpeg.DecodeInto(file, decoded, nullptr); })});

        TConversionSettings settings; // colour2 dots, as the converter's default
        TBitmap converted;
        stages.push_back({"convert (colour2 dots)",
                          medianMilliseconds(
                              runs, [&] { converted.Assign(decoded); }, [&] { ConvertPicture(converted, settings); })});

        TBitmap packed;
        stages.push_back({"pack into 1 bit", medianMilliseconds(
                                                 runs, [] {}, [&] { packed = IndexedPicture(converted, false); })});

        TMemoryStream bmp;
        stages.push_back({"write a BMP (to memory)", medianMilliseconds(
                                                         runs, [&] { bmp.Clear(); }, [&] { WriteBmp(bmp, decoded); })});

        pngStages(stages, "24-bit PNG", converted, runs);
        pngStages(stages, "1-bit PNG", packed, runs);

        std::printf("%-48s %10s\n", "stage (one thread, median of runs)", "ms");
        for (const Stage& stage : stages)
            std::printf("%-48s %10.1f\n", stage.name.c_str(), stage.milliseconds);

        // The whole job and zlib alone in turns, so that both see the same machine.
        const std::string output = (std::filesystem::temp_directory_path() / "job_stages.png").string();
        ConvertFile(input, output, TOutputType::Png, settings, false, -1);
        TMemoryStream written;
        written.LoadFromFile(output);
        const Bytes rows = filteredRows(written.Bytes(), converted);
        const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(converted.Height());
        std::vector<double> jobs, deflates, rests;
        for (int run = 0; run < runs; ++run) {
            const double job = medianMilliseconds(
                1, [] {}, [&] { ConvertFile(input, output, TOutputType::Png, settings, false, -1); });
            const double deflate = medianMilliseconds(
                1, [] {}, [&] { deflated(rows, rowBytes, Z_DEFAULT_COMPRESSION); });
            jobs.push_back(job);
            deflates.push_back(deflate);
            rests.push_back((job - deflate) / job);
        }
        std::filesystem::remove(output);
        for (auto* figures : {&jobs, &deflates, &rests})
            std::sort(figures->begin(), figures->end());
        std::printf("\nthe whole job, JPEG to 24-bit PNG (median)         %10.1f ms\n", jobs[jobs.size() / 2]);
        std::printf("zlib alone on its rows, in turns with it (median) %10.1f ms\n", deflates[deflates.size() / 2]);
        std::printf("the rest of the job: (job - zlib) / job          %10.3f  (min %.3f, max %.3f)\n",
                    rests[rests.size() / 2], rests.front(), rests.back());
    } catch (const Exception& e) {
        std::fprintf(stderr, "job_stages: %s\n", e.what());
        return 1;
    }
    return 0;
}
