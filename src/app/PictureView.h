#pragma once

#include "platform/Bitmap.h"

#include <QImage>
#include <QWidget>

namespace mottel {

// Shows a bitmap at full size, top left, and sizes itself to it. It owns the shown picture.
class TPictureView : public QWidget {
    Q_OBJECT

public:
    explicit TPictureView(QWidget* parent = nullptr);

    const TBitmap& Picture() const { return picture_; }
    // Takes the picture over; on an error the view keeps its old picture.
    void SetPicture(TBitmap picture);
    // What is on the screen, for tests and the clipboard.
    const QImage& Image() const { return image_; }

    QSize sizeHint() const override { return image_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBitmap picture_;
    QImage image_;
};

} // namespace mottel
