#pragma once

#include <functional>
#include <string>

namespace mottel {

class TBitmap;
class TStream;

enum class TProgressStage { psStarting, psRunning, psEnding };

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TGraphic;
using TNotifyEvent = std::function<void(TGraphic& sender)>;
using TProgressEvent = std::function<void(TGraphic& sender, TProgressStage stage, int percentDone, bool redrawNow,
                                          const TRect& rect, const std::string& message)>;

// The base of every picture format: something that loads from and saves to a stream, has a
// size, and can hand itself over to a bitmap.
class TGraphic {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = default;
    TGraphic& operator=(const TGraphic&) = default;
    virtual ~TGraphic() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual bool Empty() const = 0;

    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    void LoadFromFile(const std::string& fileName);
    // Writes through a temporary file, so a failure leaves an existing file untouched.
    void SaveToFile(const std::string& fileName);

    // Takes over the contents of another picture; throws EConvertError when it cannot.
    virtual void Assign(const TGraphic& source);
    // Hands this picture over to a bitmap; throws EConvertError when it cannot.
    virtual void AssignTo(TBitmap& dest) const;
    // Hands this picture over to a bitmap as AssignTo does, but may leave this picture empty:
    // a picture that holds its pixels in a bitmap moves them instead of copying them.
    virtual void MoveInto(TBitmap& dest) { AssignTo(dest); }

    bool Transparent() const { return transparent_; }
    virtual void SetTransparent(bool value);
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;

protected:
    // Raises the change notification.
    virtual void Changed();
    void Progress(TProgressStage stage, int percentDone, const std::string& message = {});

private:
    bool transparent_ = false;
    bool modified_ = false;
};

} // namespace mottel
