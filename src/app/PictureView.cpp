/*
 * Shows the converted picture, or on request its source, at a scale, drawing in device pixels so
 * each picture pixel covers whole device pixels. SetPicture builds the screen image and its zoomed
 * copy and drops the source image when the sizes differ. SetScale and SetPicture resize the widget
 * to the scaled picture in logical pixels. paintEvent draws only the device rectangle the event
 * touches, over a checkerboard when the shown image has alpha.
 */
#include "app/PictureView.h"

#include "app/BitmapImage.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace mottel {

namespace {

// The squares behind transparent parts, in device pixels at a device pixel ratio of 1.
constexpr int CheckerSize = 8;

// The device pixels a rectangle of the widget touches.
QRect deviceRect(const QRect& logical, double ratio)
{
    // Floors the start and ceils the end past the last pixel, so partly covered device pixels are
    // drawn too; at ratio 1.5, logical left 1 and right 2 give device 1 to 5, width 4.
    const int left = static_cast<int>(std::floor(logical.left() * ratio));
    const int top = static_cast<int>(std::floor(logical.top() * ratio));
    const int right = static_cast<int>(std::ceil((logical.right() + 1) * ratio));
    const int bottom = static_cast<int>(std::ceil((logical.bottom() + 1) * ratio));
    return QRect(left, top, right - left, bottom - top);
}

void paintChecker(QPainter& painter, const QRect& rect, int size)
{
    const QColor light(0xFF, 0xFF, 0xFF), dark(0xCC, 0xCC, 0xCC);
    // Starts at the square boundary at or before the edge, so the pattern stays tied to the
    // picture origin whatever area is repainted.
    for (int y = rect.top() / size * size; y <= rect.bottom(); y += size)
        for (int x = rect.left() / size * size; x <= rect.right(); x += size)
            painter.fillRect(QRect(x, y, size, size).intersected(rect),
                             ((x / size + y / size) % 2 == 0) ? light : dark);
}

} // namespace

TPictureView::TPictureView(QWidget* parent) : QWidget(parent)
{
    resize(0, 0);
}

void TPictureView::SetPicture(TBitmap picture, TBitmap alphaMask)
{
    QImage image = ImageOfPicture(picture, alphaMask);
    TZoomedImage zoomed(image);
    picture_ = std::move(picture);
    alphaMask_ = std::move(alphaMask);
    image_ = std::move(image);
    zoomed_ = std::move(zoomed);
    // A source of another size is discarded, and paintEvent shows the result until SetOriginal is
    // called again.
    if (original_.Size() != zoomed_.Size())
        original_ = TZoomedImage();
    UpdateSize();
    update();
}

void TPictureView::SetOriginal(const QImage& original)
{
    original_ = TZoomedImage(original);
    if (showOriginal_)
        update();
}

void TPictureView::SetShowOriginal(bool show)
{
    if (show != showOriginal_) {
        showOriginal_ = show;
        update();
    }
}

void TPictureView::SetScale(double scale)
{
    // From 1 up only whole numbers keep every picture pixel a square of whole device pixels.
    scale_ = scale >= 1 ? std::floor(scale) : scale;
    UpdateSize();
    update();
}

QSize TPictureView::sizeHint() const
{
    // Rounds up to whole logical pixels, less a tolerance so an exact fit is not made one pixel
    // larger; 300 device pixels at ratio 1.5 give 200.
    const QSize device = TZoomedImage::ScaledSize(image_.size(), scale_);
    const double ratio = devicePixelRatioF();
    return QSize(static_cast<int>(std::ceil(device.width() / ratio - 1e-9)),
                 static_cast<int>(std::ceil(device.height() / ratio - 1e-9)));
}

void TPictureView::UpdateSize()
{
    resize(sizeHint());
}

void TPictureView::paintEvent(QPaintEvent* event)
{
    TZoomedImage& shown = showOriginal_ && !original_.IsNull() ? original_ : zoomed_;
    if (shown.IsNull())
        return;
    const double ratio = devicePixelRatioF();
    const QRect picture(QPoint(0, 0), TZoomedImage::ScaledSize(shown.Size(), scale_));
    const QRect rect = deviceRect(event->rect(), ratio).intersected(picture);
    if (rect.isEmpty())
        return;
    QPainter painter(this);
    // Drawn in device pixels, so that no picture pixel is split between two of them.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    if (shown.HasAlpha())
        paintChecker(painter, rect, CheckerSize * std::max(1, static_cast<int>(std::lround(ratio))));
    shown.Draw(painter, scale_, rect);
}

} // namespace mottel
