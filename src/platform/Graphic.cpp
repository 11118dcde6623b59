/*
 * Behaviour shared by the picture formats: file loading and saving go through the subclass's
 * stream methods, Assign and AssignTo refuse by default, and SetTransparent reports a real change
 * through Changed, which sets the modified flag before it calls OnChange.
 */
#include "platform/Graphic.h"

#include "platform/Bitmap.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace mottel {

void TGraphic::LoadFromFile(const std::string& fileName)
{
    TFileStream file(fileName, TFileStream::Mode::OpenRead);
    LoadFromStream(file);
}

void TGraphic::SaveToFile(const std::string& fileName)
{
    TSafeFileWriter writer(fileName);
    SaveToStream(writer.Stream());
    writer.Commit();
}

void TGraphic::Assign(const TGraphic&)
{
    throw EConvertError("Cannot assign this picture");
}

void TGraphic::AssignTo(TBitmap&) const
{
    throw EConvertError("Cannot assign this picture to a bitmap");
}

void TGraphic::SetTransparent(bool value)
{
    if (value != transparent_) {
        transparent_ = value;
        Changed();
    }
}

void TGraphic::Changed()
{
    modified_ = true;
    // The modified flag is set even when no handler is attached.
    if (OnChange)
        OnChange(*this);
}

void TGraphic::Progress(TProgressStage stage, int percentDone, const std::string& message)
{
    if (OnProgress)
        OnProgress(*this, stage, percentDone, false, TRect{}, message);
}

} // namespace mottel
