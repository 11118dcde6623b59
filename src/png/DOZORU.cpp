/*
 * Keeps a colour bitmap, its alpha mask and the PNG settings, and moves them to and from streams
 * through TDOZORUReadStream and TDOZORUWriteStream. A save and the stored form both go through
 * ConfigureWriter; the two differ only in whether compression, filtering, IDAT size, interlace and
 * time come from the picture. A read runs ConfigureReader, then ReadImage, then TakeReadResults,
 * then BitmapChanged. BitmapChanged copies the bitmap's transparent flag up to the picture under a
 * guard, so that SetTransparent does not write it back into the bitmap. RegisterPngFormat and
 * UnregisterPngFormat share a flag under a mutex, so the loader entry is added or removed once.
 */
#include "png/DOZORU.h"

#include "platform/PictureLoader.h"
#include "platform/Stream.h"
#include "png/DOZORUReadStream.h"

#include <memory>
#include <mutex>
#include <utility>

namespace mottel {

namespace {

// Lets the picture's progress handler hear a read or write that reports through the bitmap,
// and gives the bitmap its own handler back afterwards, also after an error.
class TProgressRoute {
public:
    // An empty handler leaves the bitmap's own handler in place and routed_ false, so the
    // destructor then restores nothing.
    TProgressRoute(TBitmap& bitmap, const TProgressEvent& handler) : bitmap_(bitmap)
    {
        if (handler) {
            saved_ = std::exchange(bitmap_.OnProgress, handler);
            routed_ = true;
        }
    }
    // Runs during stack unwinding too, so an exception from ReadImage or WriteImage still gives
    // the bitmap its saved handler back.
    ~TProgressRoute()
    {
        if (routed_)
            bitmap_.OnProgress = std::move(saved_);
    }
    TProgressRoute(const TProgressRoute&) = delete;
    TProgressRoute& operator=(const TProgressRoute&) = delete;

private:
    TBitmap& bitmap_;
    TProgressEvent saved_;
    bool routed_ = false;
};

} // namespace

TDOZORU::TDOZORU() : TimeStamp(CurrentPngTime()) {}

// Only a bitmap that holds pixels is resized, so an empty mask stays empty; Changed fires even
// when neither bitmap was touched.
void TDOZORU::SetWidth(int width)
{
    if (!Bitmap.Empty())
        Bitmap.SetWidth(width);
    if (!AlphaBitmap.Empty())
        AlphaBitmap.SetWidth(width);
    Changed();
}

void TDOZORU::SetHeight(int height)
{
    if (!Bitmap.Empty())
        Bitmap.SetHeight(height);
    if (!AlphaBitmap.Empty())
        AlphaBitmap.SetHeight(height);
    Changed();
}

void TDOZORU::SetPalette(TPalette palette)
{
    Bitmap.SetPalette(std::move(palette));
    Changed();
}

// syncTransparentGuard_ is set only while BitmapChanged copies the bitmap's flag up, and then the
// bitmap is left alone; otherwise the bitmap is written only when its flag differs.
void TDOZORU::SetTransparent(bool value)
{
    if (!syncTransparentGuard_ && Bitmap.Transparent() != value)
        Bitmap.SetTransparent(value);
    TGraphic::SetTransparent(value);
}

// TimeStamp, Chromaticities, GifControl and AlphaBitmap are handed over as pointers into this
// picture, not as copies. The mask is given only when HasAlpha is set, so a picture without it
// saves no alpha even if AlphaBitmap holds pixels.
void TDOZORU::ConfigureWriter(TDOZORUWriteStream& writer, TStoredForm stored)
{
    // The stored form keeps the writer's own defaults for these.
    if (stored == TStoredForm::No) {
        writer.CompressionLevel = CompressionLevel;
        writer.FilterMode = FilterMode;
        writer.SetIDATSize(IDATSize);
        writer.Interlace = Interlace;
        writer.UseCurrentTime = UseCurrentTime;
    }
    writer.Grayscale = Grayscale;
    writer.Comment = Comment;
    writer.BackgroundColor = BackgroundColor;
    writer.TransparentColor = TransparentColor;
    writer.Gamma = Gamma;
    writer.SignificantBits = SignificantBits;
    writer.PhysUnit = PhysUnit;
    writer.PhysX = PhysX;
    writer.PhysY = PhysY;
    writer.TimeStamp = &TimeStamp;
    writer.Chromaticities = &Chromaticities;
    writer.GifControl = &GifControl;
    if (HasAlpha)
        writer.AlphaBitmap = &AlphaBitmap;
    writer.WaitForRow = WaitForRow;
}

void TDOZORU::SaveToStream(TStream& stream)
{
    TDOZORUWriteStream writer;
    ConfigureWriter(writer, TStoredForm::No);
    // Progress from WriteImage reaches OnProgress for as long as route lives, which is to the end
    // of this function.
    TProgressRoute route(Bitmap, OnProgress);
    writer.WriteImage(Bitmap, stream);
}

// Unlike SaveToStream, no progress is routed, and an empty bitmap writes zero bytes.
void TDOZORU::WriteStoredData(TStream& stream)
{
    if (Bitmap.Empty())
        return;
    TDOZORUWriteStream writer;
    ConfigureWriter(writer, TStoredForm::Yes);
    writer.WriteImage(Bitmap, stream);
}

// The mask is cleared before every read, so a file without alpha leaves an empty mask rather than
// the previous picture's.
void TDOZORU::ConfigureReader(TDOZORUReadStream& reader)
{
    reader.TimeStamp = &TimeStamp;
    reader.Chromaticities = &Chromaticities;
    reader.GifControl = &GifControl;
    AlphaBitmap.Clear();
    reader.AlphaBitmap = &AlphaBitmap;
}

void TDOZORU::TakeReadResults(const TDOZORUReadStream& reader, TStoredForm stored)
{
    HasAlpha = reader.HasAlpha;
    Comment = reader.Comment;
    BackgroundColor = reader.BackgroundColor;
    TransparentColor = reader.TransparentColor;
    // The stored form is written with the writer's default interlace, so its flag says nothing
    // about the picture's setting and is not taken.
    if (stored == TStoredForm::No)
        Interlace = reader.Interlace == 1 ? TPngInterlace::Adam7 : TPngInterlace::None;
    Gamma = reader.Gamma;
    // PNG knows only "no unit" and the metre; any other unit byte is taken as no unit.
    PhysUnit = reader.PhysUnit == 1 ? TPngPhysUnit::Metre : TPngPhysUnit::None;
    PhysX = reader.PhysX;
    PhysY = reader.PhysY;
    SignificantBits = static_cast<std::int32_t>(reader.SignificantBits);
    BitDepth = reader.BitDepth;
    Grayscale = reader.Grayscale;
}

// Both branches read in the same way; only a normal load honours SkipMacBinary and routes
// progress, and the route ends with its branch, before TakeReadResults.
void TDOZORU::ReadPng(TStream& stream, TStoredForm stored)
{
    TDOZORUReadStream reader;
    ConfigureReader(reader);
    if (stored == TStoredForm::No) {
        reader.SkipMacBinary = SkipMacBinary;
        TProgressRoute route(Bitmap, OnProgress);
        reader.ReadImage(&Bitmap, stream, 0);
    } else {
        reader.ReadImage(&Bitmap, stream, 0);
    }
    TakeReadResults(reader, stored);
    BitmapChanged();
}

void TDOZORU::LoadFromStream(TStream& stream)
{
    ReadPng(stream, TStoredForm::No);
}

void TDOZORU::ReadStoredData(TStream& stream)
{
    ReadPng(stream, TStoredForm::Yes);
    Changed();
}

// The png != this test keeps a self-assignment from copying onto itself; BitmapChanged still runs
// then and signals. HasAlpha is not copied, so a copied mask is saved only if this picture's
// HasAlpha is already set.
void TDOZORU::Assign(const TGraphic& source)
{
    if (const auto* png = dynamic_cast<const TDOZORU*>(&source)) {
        if (png != this) {
            Bitmap = png->Bitmap;
            AlphaBitmap = png->AlphaBitmap;
            CompressionLevel = png->CompressionLevel;
            FilterMode = png->FilterMode;
            IDATSize = png->IDATSize;
            Interlace = png->Interlace;
            Grayscale = png->Grayscale;
            Comment = png->Comment;
            BackgroundColor = png->BackgroundColor;
            TransparentColor = png->TransparentColor;
            Gamma = png->Gamma;
            SignificantBits = png->SignificantBits;
            PhysUnit = png->PhysUnit;
            PhysX = png->PhysX;
            PhysY = png->PhysY;
            UseCurrentTime = png->UseCurrentTime;
            TimeStamp = png->TimeStamp;
            Chromaticities = png->Chromaticities;
        }
    } else {
        // A source of another kind reaches only Bitmap; the mask and the settings keep their
        // values.
        Bitmap.Assign(source);
    }
    BitmapChanged();
}

void TDOZORU::AssignTo(TBitmap& dest) const
{
    dest.Assign(Bitmap);
}

void TDOZORU::MoveInto(TBitmap& dest)
{
    // No Changed is signalled here, unlike Assign.
    dest = std::move(Bitmap);
}

// PaletteModified is set on every call. When the flags already match, only Changed fires;
// otherwise the signal is left to SetTransparent, so Changed is not called here as well.
void TDOZORU::BitmapChanged()
{
    PaletteModified = true;
    if (Transparent() == Bitmap.Transparent()) {
        Changed();
        return;
    }
    // Take the bitmap's flag without handing it back to the bitmap; SetTransparent signals.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{syncTransparentGuard_};
    syncTransparentGuard_ = true;
    SetTransparent(Bitmap.Transparent());
}

namespace {

std::mutex registrationMutex;
bool registered = false;

} // namespace

void RegisterPngFormat()
{
    // Holding the mutex across the check and the registration makes two concurrent first calls
    // still register only once.
    std::lock_guard lock(registrationMutex);
    if (registered)
        return;
    // The loader gets a factory that makes a fresh TDOZORU each time it is called.
    TPictureLoader::Instance().Register("PNG", "PNG Format", [] { return std::make_unique<TDOZORU>(); });
    registered = true;
}

void UnregisterPngFormat()
{
    std::lock_guard lock(registrationMutex);
    if (!registered)
        return;
    TPictureLoader::Instance().Unregister("PNG");
    registered = false;
}

} // namespace mottel
