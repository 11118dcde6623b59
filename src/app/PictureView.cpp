#include "app/PictureView.h"

#include "app/BitmapImage.h"

#include <QPainter>

namespace mottel {

TPictureView::TPictureView(QWidget* parent) : QWidget(parent)
{
    resize(0, 0);
}

void TPictureView::SetPicture(TBitmap picture)
{
    QImage image = ImageOfBitmap(picture);
    picture_ = std::move(picture);
    image_ = std::move(image);
    resize(image_.size());
    update();
}

void TPictureView::paintEvent(QPaintEvent*)
{
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, image_);
}

} // namespace mottel
