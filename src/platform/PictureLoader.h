#pragma once

#include "platform/Graphic.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mottel {

// The process-wide table from file extension to picture format. bmp, jpeg and jpg are there
// from the start; other formats register themselves. A later registration of an extension
// hides an earlier one until it is unregistered.
class TPictureLoader {
public:
    using Factory = std::function<std::unique_ptr<TGraphic>()>;

    static TPictureLoader& Instance();

    // The extension is given without its dot, in any case.
    void Register(const std::string& extension, const std::string& description, Factory factory);
    // Removes the newest registration of the extension; an older one, if any, applies again.
    void Unregister(const std::string& extension);

    // Creates the picture for the file's extension (the text after the last dot of the file's
    // own name, in any case) and loads the file into it. An unknown or missing extension throws
    // EInvalidGraphic; so does a picture that cannot be decoded or that decodes to no pixels.
    // A format that reports its progress tells onProgress while it reads.
    std::unique_ptr<TGraphic> LoadFromFile(const std::string& fileName, TProgressEvent onProgress = {}) const;
    // The empty picture of the file's format, for a caller that loads it its own way; throws
    // as LoadFromFile does for an unknown or missing extension.
    std::unique_ptr<TGraphic> Create(const std::string& fileName) const;

    // The description of the format that opens the extension, or an empty string.
    std::string Description(const std::string& extension) const;

private:
    struct Format {
        std::string extension; // lower case
        std::string description;
        Factory factory;
    };

    TPictureLoader();
    const Format* find(const std::string& lowerExtension) const;

    mutable std::mutex mutex_;
    std::vector<Format> formats_; // oldest first
};

} // namespace mottel
