#pragma once

#include "app/ZoomedImage.h"
#include "platform/Bitmap.h"

#include <QImage>
#include <QWidget>

namespace mottel {

// Shows a bitmap at the top left and sizes itself to it, at full size or zoomed. It owns the
// shown picture, and may show another one (the source it was converted from) in its place.
class TPictureView : public QWidget {
    Q_OBJECT

public:
    explicit TPictureView(QWidget* parent = nullptr);

    const TBitmap& Picture() const { return picture_; }
    // The shown picture's alpha mask (8 bits, 255 minus the alpha); empty when it is opaque.
    const TBitmap& AlphaMask() const { return alphaMask_; }
    // Takes the picture over; on an error the view keeps its old picture.
    void SetPicture(TBitmap picture, TBitmap alphaMask);
    // What is on the screen, for tests and the clipboard; with its alpha where it has one.
    const QImage& Image() const { return image_; }

    // The picture shown in place of the converted one while ShowsOriginal (of the same size).
    void SetOriginal(const QImage& original);
    bool HasOriginal() const { return !original_.IsNull(); }
    void SetShowOriginal(bool show);
    bool ShowsOriginal() const { return showOriginal_; }

    // Device pixels per picture pixel: a whole number from 1 up, where each picture pixel is a
    // sharp square, or any fraction below 1, where the view shows each area's mean.
    void SetScale(double scale);
    double Scale() const { return scale_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateSize();

    TBitmap picture_;
    TBitmap alphaMask_;
    QImage image_;
    TZoomedImage zoomed_;
    TZoomedImage original_;
    bool showOriginal_ = false;
    double scale_ = 1;
};

} // namespace mottel
