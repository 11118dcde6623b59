/*
 * Keeps the extension-to-format table behind one mutex and turns a file name into a loaded
 * picture. Lookups search from the newest entry, so a later Register of an extension hides an
 * earlier one and Unregister removes only the newest. LoadFromFile copies the factory out under
 * the lock, then creates and loads the picture without holding it.
 */
#include "platform/PictureLoader.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/FileNames.h"
#include "platform/JpegImage.h"
#include "platform/Messages.h"

#include <algorithm>
#include <utility>

namespace mottel {

namespace {

std::string unknownExtensionMessage(const std::string& extension)
{
    return Localized("拡張子 ." + extension + " の画像形式は処理できません",
                     "Cannot read pictures of the extension ." + extension);
}

} // namespace

TPictureLoader& TPictureLoader::Instance()
{
    // A function-local static is initialized once, even when threads first call this together.
    static TPictureLoader loader;
    return loader;
}

// No lock is needed here: no other thread can reach the instance before Instance returns it.
TPictureLoader::TPictureLoader()
{
    const auto bitmap = [] { return std::make_unique<TBitmap>(); };
    const auto jpeg = [] { return std::make_unique<TJPEGImage>(); };
    formats_.push_back({"bmp", "Bitmaps", bitmap});
    formats_.push_back({"jpeg", "JPEG Image File", jpeg});
    formats_.push_back({"jpg", "JPEG Image File", jpeg});
}

void TPictureLoader::Register(const std::string& extension, const std::string& description, Factory factory)
{
    std::lock_guard lock(mutex_);
    // Stored lowered, so find, which compares exactly, matches the extension in any case.
    formats_.push_back({LowerCaseAscii(extension), description, std::move(factory)});
}

void TPictureLoader::Unregister(const std::string& extension)
{
    std::lock_guard lock(mutex_);
    // find points into formats_; subtracting data() gives that entry's index.
    if (const Format* newest = find(LowerCaseAscii(extension)))
        formats_.erase(formats_.begin() + (newest - formats_.data()));
}

// The caller must hold mutex_. The reverse search returns the newest matching entry.
const TPictureLoader::Format* TPictureLoader::find(const std::string& lowerExtension) const
{
    const auto newest = std::find_if(formats_.rbegin(), formats_.rend(),
                                     [&](const Format& format) { return format.extension == lowerExtension; });
    return newest == formats_.rend() ? nullptr : &*newest;
}

std::string TPictureLoader::Description(const std::string& extension) const
{
    std::lock_guard lock(mutex_);
    const Format* format = find(LowerCaseAscii(extension));
    return format ? format->description : std::string();
}

std::unique_ptr<TGraphic> TPictureLoader::LoadFromFile(const std::string& fileName, TProgressEvent onProgress) const
{
    const std::string dotted = ExtractFileExt(fileName);
    // ExtractFileExt keeps the dot: "photo.JPG" gives ".JPG", so "JPG" is looked up as "jpg". A
    // name without a dot gives an empty extension.
    const std::string extension = dotted.empty() ? dotted : dotted.substr(1);
    Factory factory;
    {
        std::lock_guard lock(mutex_);
        const Format* format = find(LowerCaseAscii(extension));
        if (!format)
            throw EInvalidGraphic(unknownExtensionMessage(extension));
        factory = format->factory;
    }
    std::unique_ptr<TGraphic> picture = factory();
    // The handler is attached only for the load and cleared after it, so the returned picture does
    // not keep calling it.
    picture->OnProgress = std::move(onProgress);
    picture->LoadFromFile(fileName);
    picture->OnProgress = nullptr;
    // Some damaged files decode without an error but to nothing (a PNG whose image data
    // comes before its header, say); opening one must not look like success.
    if (picture->Width() <= 0 || picture->Height() <= 0)
        throw EInvalidGraphic("The file \"" + fileName + "\" holds no picture");
    return picture;
}

} // namespace mottel
