#pragma once

#include <QImage>

class QPainter;

#include <vector>

namespace mottel {

// One picture as the view draws it at any zoom: device pixels per picture pixel are a whole
// number from 1 up, where each picture pixel becomes a sharp square, and any fraction below 1,
// where each device pixel shows the mean of the picture area it covers (area filtering: a dot
// pattern reads as the grey it makes, without moiré). Below 1 it keeps halved copies of the
// picture and the picture at the last scale asked for, so that a repaint only copies pixels.
class TZoomedImage {
public:
    TZoomedImage() = default;
    // The picture in any format; kept as 32-bit premultiplied ARGB.
    explicit TZoomedImage(const QImage& picture);

    bool IsNull() const { return full_.isNull(); }
    QSize Size() const { return full_.size(); }
    bool HasAlpha() const { return hasAlpha_; }

    // Draws the picture's device pixels in rect (device coordinates, inside the picture's
    // scaled size) at the scale, a whole number from 1 up or a fraction below 1, onto a
    // painter that works in device pixels.
    void Draw(QPainter& painter, double scale, const QRect& rect);

    // The size of the picture at the scale, in device pixels: each side rounded up, at least 1.
    static QSize ScaledSize(QSize size, double scale);

private:
    const QImage& Reduced(double scale);
    // The rect of the picture with each pixel a square of factor x factor.
    QImage Enlarged(int factor, const QRect& rect) const;

    QImage full_;
    bool hasAlpha_ = false;
    // halves_[k]: the picture halved k + 1 times, each pixel the mean of a 2 x 2 block.
    std::vector<QImage> halves_;
    QImage reduced_;
    double reducedScale_ = 0;
};

// Each pixel the mean of a 2 x 2 block (fewer at an odd right or bottom edge), premultiplied.
QImage HalvedImage(const QImage& image);

// The image at the size, no larger than it, each pixel the mean of the source area it covers,
// weighted by how much of each source pixel lies inside.
QImage AreaScaledImage(const QImage& image, QSize size);

} // namespace mottel
