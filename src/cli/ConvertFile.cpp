#include "cli/ConvertFile.h"

#include "cli/StandardStreams.h"
#include "pipeline/IndexedPicture.h"
#include "pipeline/SourcePicture.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/JpegImage.h"
#include "platform/PictureLoader.h"
#include "platform/Stream.h"
#include "png/DOZORU.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace mottel {

namespace {

// The rows of a picture that one thread fills while another reads them: the reader waits for a
// row until the filler has finished it, and gives up when the filler does.
class TRowGate {
public:
    void open(int rows)
    {
        {
            std::lock_guard lock(mutex_);
            ready_ = rows;
        }
        changed_.notify_all();
    }

    void abandon()
    {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
        }
        changed_.notify_all();
    }

    // Waits until the row is finished; gives the number of rows finished then.
    int waitFor(int row)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return row < ready_ || abandoned_; });
        if (row >= ready_)
            throw Exception("the picture could not be read to the end");
        return ready_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int ready_ = 0;
    bool abandoned_ = false;
};

// Decoding, converting and writing at once: this thread decodes each band of rows and converts
// it, a second thread writes the rows converted so far. For a PNG it packs, filters and deflates
// them, which is most of the work; a BMP's rows go to their place in the file, whose writing to
// the disk starts at once instead of when the file takes the old one's place. The bytes are
// those the steps give one after the other.
void convertJpegRowByRow(const TJPEGImage& jpeg, const std::string& input, const std::string& output, TOutputType type,
                         const TConversionSettings& settings, int pngLevel)
{
    TFileStream file(input, TFileStream::Mode::OpenRead);
    TDOZORU png;
    png.CompressionLevel = pngLevel;
    TBitmap& raster = png.Bitmap;
    TRowGate gate;
    // The writer asks for every row; the gate is asked only past the rows known to be ready.
    png.WaitForRow = [&gate, ready = 0](int row) mutable {
        if (row >= ready)
            ready = gate.waitFor(row);
    };
    const TRowConversion conversion(settings);
    std::exception_ptr writeError;
    const auto writeBmp = [&] {
        TSafeFileWriter writer(output);
        TFileStream& stream = writer.Stream();
        if (stream.Position() < 0) {
            // A pipe or a terminal takes the rows only in the file's order.
            gate.waitFor(raster.Height() - 1);
            WriteBmp(stream, raster);
            writer.Commit();
            return;
        }
        const std::int64_t pixelStart = WriteBmpHeader(stream, raster);
        const auto rowBytes = static_cast<std::int64_t>(raster.RowBytes());
        for (int done = 0; done < raster.Height();) {
            const int ready = gate.waitFor(done);
            WriteBmpRows(stream, raster, pixelStart, done, ready);
            stream.StartWriteBack(pixelStart + (raster.Height() - ready) * rowBytes, (ready - done) * rowBytes);
            done = ready;
        }
        writer.Commit();
    };
    const auto write = [&] {
        try {
            if (type == TOutputType::Png)
                png.SaveToFile(output);
            else
                writeBmp();
        } catch (...) {
            writeError = std::current_exception();
        }
    };
    std::thread writer;
    bool writeHere = false;
    try {
        jpeg.DecodeInto(file, raster, [&](TBitmap& bitmap, int firstRow, int endRow) {
            conversion.ConvertRows(bitmap, firstRow, endRow);
            if (!writer.joinable() && !writeHere) {
                try {
                    writer = std::thread(write);
                } catch (const std::system_error&) {
                    writeHere = true; // no thread to be had: write once everything is decoded
                }
            }
            gate.open(endRow);
        });
    } catch (...) {
        gate.abandon();
        if (writer.joinable())
            writer.join();
        throw;
    }
    if (writer.joinable())
        writer.join();
    else
        write();
    conversion.Finish(raster);
    if (writeError)
        std::rethrow_exception(writeError);
}

TSourcePicture loadPicture(const std::string& input)
{
    return IsStandardStream(input) ? SourcePictureOf(ReadStandardInputPicture()) : LoadSourcePicture(input);
}

// Standard output gets the picture only once it is complete, so a failure sends nothing.
void saveOutput(const std::string& output, const std::function<void(TStream&)>& write)
{
    if (!IsStandardStream(output)) {
        TSafeFileWriter writer(output);
        write(writer.Stream());
        writer.Commit();
        return;
    }
    TMemoryStream bytes;
    write(bytes);
    WriteStandardOutput(bytes.Bytes());
}

void savePicture(TGraphic& picture, const std::string& output)
{
    saveOutput(output, [&picture](TStream& stream) { picture.SaveToStream(stream); });
}

} // namespace

TOutputType OutputTypeOf(const std::string& fileName)
{
    // No filter index exists on the command line; the name alone must say the type.
    return GetFileType(fileName, 0) == FileTypePng ? TOutputType::Png : TOutputType::Bmp;
}

void ConvertFile(const std::string& input, const std::string& output, TOutputType type,
                 const TConversionSettings& settings, bool indexed, int pngLevel)
{
    // A pipe's picture comes or goes whole (standard output gets nothing from a failure).
    if (!indexed && ConvertsRowByRow(settings) && !IsStandardStream(input) && !IsStandardStream(output)) {
        const std::unique_ptr<TGraphic> picture = TPictureLoader::Instance().Create(input);
        if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(picture.get())) {
            convertJpegRowByRow(*jpeg, input, output, type, settings, pngLevel);
            return;
        }
    }
    TSourcePicture source = loadPicture(input);
    TBitmap& raster = source.Bitmap;
    // The batch converter keeps no source picture, so the conversion works on the one copy.
    ConvertPicture(raster, source.AlphaMask, settings);
    if (settings.KeepAlpha && !source.AlphaMask.Empty() && !indexed) {
        // The result keeps the source's alpha, as the desktop program saves it. A palette
        // picture holds none: there the transparent areas stay as converted over white.
        if (type == TOutputType::Bmp) {
            saveOutput(output, [&](TStream& stream) { WriteBmpWithAlpha(stream, raster, source.AlphaMask); });
            return;
        }
        TDOZORU png;
        png.Bitmap = std::move(raster);
        png.AlphaBitmap = std::move(source.AlphaMask);
        png.HasAlpha = true;
        png.CompressionLevel = pngLevel;
        savePicture(png, output);
        return;
    }
    bool greyscale = false;
    if (indexed) {
        raster = IndexedPicture(std::move(raster), settings.ColorMode == cmMonoTone);
        greyscale = raster.PixelFormat() == TPixelFormat::pf8bit && settings.ColorMode == cmMonoTone;
    }
    if (type == TOutputType::Bmp) {
        savePicture(raster, output);
        return;
    }
    TDOZORU png;
    // What the save command's copy into a fresh PNG picture gives, without a second raster.
    png.Bitmap = std::move(raster);
    png.Grayscale = greyscale;
    png.CompressionLevel = pngLevel;
    savePicture(png, output);
}

} // namespace mottel
