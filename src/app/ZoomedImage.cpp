/*
 * Draws a picture at any device scale. Fractional scales show each screen pixel as the
 * area-weighted mean of the picture pixels it covers, and whole scales of 2 and up show each
 * picture pixel as a sharp square. TZoomedImage keeps the picture as premultiplied ARGB and caches
 * a chain of halved copies and the last reduced image. Reduced halves down to the smallest copy
 * still at least as large as the target, then area-scales the remainder. Enlarged builds only the
 * requested rectangle, so its memory follows the rectangle, not the whole enlarged picture.
 */
#include "app/ZoomedImage.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace mottel {

namespace {

constexpr QImage::Format DisplayFormat = QImage::Format_ARGB32_Premultiplied;

// The image's pixels as premultiplied ARGB. 32-bit RGB already is such (its alpha byte is 255),
// so it is shared rather than copied.
QImage displayPixels(const QImage& image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == DisplayFormat
               ? image
               : image.convertToFormat(DisplayFormat);
}

// Where each target pixel of a row takes its source pixels from: the first one and the part
// of each that lies inside the target pixel's area.
struct TSpan {
    int First = 0;
    std::vector<float> Weights;
};

std::vector<TSpan> spansOf(int sourceLength, int targetLength)
{
    // Each target pixel covers ratio source pixels. For a source of 5 and a target of 2 the ratio
    // is 2.5: pixel 0 starts at 0 with weights 0.4, 0.4, 0.2, and pixel 1 starts at 2 with weights
    // 0.2, 0.4, 0.4. Each span's weights add up to 1.
    std::vector<TSpan> spans(static_cast<std::size_t>(targetLength));
    const double ratio = static_cast<double>(sourceLength) / targetLength;
    for (int i = 0; i < targetLength; ++i) {
        const double start = i * ratio;
        // Clamping the end to sourceLength keeps floating-point rounding from reaching one source
        // pixel past the last.
        const double end = std::min((i + 1) * ratio, static_cast<double>(sourceLength));
        TSpan& span = spans[static_cast<std::size_t>(i)];
        span.First = static_cast<int>(start);
        for (int s = span.First; s < end; ++s)
            span.Weights.push_back(
                static_cast<float>((std::min<double>(s + 1, end) - std::max<double>(s, start)) / ratio));
    }
    return spans;
}

} // namespace

QImage HalvedImage(const QImage& image)
{
    const QImage source = displayPixels(image);
    const int width = source.width(), height = source.height();
    // Odd sizes round up, e.g. a width of 5 gives 3.
    QImage halved((width + 1) / 2, (height + 1) / 2, DisplayFormat);
    if (halved.isNull())
        return halved;
    // Two channels at a time in 16-bit lanes: four bytes and the rounding fit in one lane.
    constexpr std::uint32_t lanes = 0x00FF00FF;
    const auto mean4 = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        // Each 16-bit lane adds four bytes, at most 1020, plus 2 for rounding, so a lane never
        // carries into its neighbour. Shifting right by 2 then divides to the nearest value, e.g.
        // 1, 1, 2, 2 gives (6 + 2) >> 2 = 2. The mask after the shift drops bits that slid in from
        // the lane above.
        const std::uint32_t low = (a & lanes) + (b & lanes) + (c & lanes) + (d & lanes) + 0x00020002;
        const std::uint32_t high =
            ((a >> 8) & lanes) + ((b >> 8) & lanes) + ((c >> 8) & lanes) + ((d >> 8) & lanes) + 0x00020002;
        return ((low >> 2) & lanes) | (((high >> 2) & lanes) << 8);
    };
    for (int y = 0; y < halved.height(); ++y) {
        const auto* top = reinterpret_cast<const std::uint32_t*>(source.constScanLine(2 * y));
        // A last odd row stands in for its missing partner, as does a last odd column.
        const auto* bottom =
            reinterpret_cast<const std::uint32_t*>(source.constScanLine(std::min(2 * y + 1, height - 1)));
        auto* out = reinterpret_cast<std::uint32_t*>(halved.scanLine(y));
        const int pairs = width / 2;
        for (int x = 0; x < pairs; ++x)
            out[x] = mean4(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
        // The last odd column is averaged with itself and the row below it.
        if (width % 2 != 0)
            out[pairs] = mean4(top[width - 1], top[width - 1], bottom[width - 1], bottom[width - 1]);
    }
    return halved;
}

QImage AreaScaledImage(const QImage& image, QSize size)
{
    const QImage source = displayPixels(image);
    // The result is never larger than the source; a larger requested size is clipped to it.
    size = size.boundedTo(source.size());
    QImage scaled(size, DisplayFormat);
    // A zero target size or a null source returns the empty image.
    if (scaled.isNull() || source.isNull())
        return scaled;
    const std::vector<TSpan> columns = spansOf(source.width(), size.width());
    const std::vector<TSpan> rows = spansOf(source.height(), size.height());
    const auto width = static_cast<std::size_t>(size.width());
    std::vector<float> across(width * 4), sum(width * 4);
    for (int y = 0; y < size.height(); ++y) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const TSpan& row = rows[static_cast<std::size_t>(y)];
        // Separable filter: each source row that contributes is first reduced across columns, then
        // added into sum with that row's weight.
        for (std::size_t r = 0; r < row.Weights.size(); ++r) {
            const auto* pixels =
                reinterpret_cast<const std::uint32_t*>(source.constScanLine(row.First + static_cast<int>(r)));
            for (std::size_t x = 0; x < width; ++x) {
                const TSpan& column = columns[x];
                float channels[4] = {0, 0, 0, 0};
                for (std::size_t c = 0; c < column.Weights.size(); ++c) {
                    const std::uint32_t pixel = pixels[column.First + static_cast<int>(c)];
                    const float weight = column.Weights[c];
                    for (int channel = 0; channel < 4; ++channel)
                        channels[channel] += weight * static_cast<float>((pixel >> (8 * channel)) & 0xFF);
                }
                for (int channel = 0; channel < 4; ++channel)
                    sum[4 * x + static_cast<std::size_t>(channel)] += row.Weights[r] * channels[channel];
            }
        }
        auto* out = reinterpret_cast<std::uint32_t*>(scaled.scanLine(y));
        for (std::size_t x = 0; x < width; ++x) {
            const auto channel = [&](int index, int limit) {
                return static_cast<std::uint32_t>(
                    std::clamp(static_cast<int>(std::lround(sum[4 * x + static_cast<std::size_t>(index)])), 0, limit));
            };
            // Premultiplied: no colour above the alpha, whatever the rounding.
            const std::uint32_t alpha = channel(3, 255);
            const int limit = static_cast<int>(alpha);
            // For example, an alpha sum of 127.6 rounds to 128, and a colour sum of 128.4 rounds
            // to 128, which is within the cap of 128.
            out[x] = alpha << 24 | channel(2, limit) << 16 | channel(1, limit) << 8 | channel(0, limit);
        }
    }
    return scaled;
}

// hasAlpha_ is taken from the picture as given, because the converted copy always has an alpha
// format.
TZoomedImage::TZoomedImage(const QImage& picture) : full_(displayPixels(picture)), hasAlpha_(picture.hasAlphaChannel())
{}

QSize TZoomedImage::ScaledSize(QSize size, double scale)
{
    const auto side = [scale](int length) {
        // Rounds up, with a small tolerance so that a product floating point puts a hair above a
        // whole number gains no pixel. A side that is not zero keeps at least 1 pixel. For
        // example, 100 at 1/3 gives 34.
        return length == 0 ? 0 : std::max(1, static_cast<int>(std::ceil(length * scale - 1e-9)));
    };
    return QSize(side(size.width()), side(size.height()));
}

const QImage& TZoomedImage::Reduced(double scale)
{
    // The cache is reused only for exactly the same scale.
    if (reducedScale_ == scale && !reduced_.isNull())
        return reduced_;
    const QSize target = ScaledSize(full_.size(), scale);
    // The smallest halved copy still at least as large as the target: the area filter then
    // takes fewer than two of its pixels each way.
    const QImage* level = &full_;
    // halves_ grows only when needed and stays between calls, shared by every scale. For example,
    // a 1000-pixel picture with a 300-pixel target adds and uses the 500 copy, stops because 250
    // is below 300, and area-scales 500 down to 300.
    for (std::size_t k = 0;; ++k) {
        if (k == halves_.size()) {
            if (level->width() / 2 < target.width() || level->height() / 2 < target.height())
                break;
            halves_.push_back(HalvedImage(*level));
        }
        const QImage& next = halves_[k];
        if (next.width() < target.width() || next.height() < target.height())
            break;
        level = &next;
    }
    reduced_ = AreaScaledImage(*level, target);
    reducedScale_ = scale;
    return reduced_;
}

void TZoomedImage::Draw(QPainter& painter, double scale, const QRect& rect)
{
    // rect is in device pixels of the drawn picture. Scales from 1 up to 2 draw the full image
    // unscaled, and a fractional part above 2 is dropped by the cast.
    if (scale < 1)
        painter.drawImage(rect.topLeft(), Reduced(scale), rect);
    else if (scale < 2)
        painter.drawImage(rect.topLeft(), full_, rect);
    else
        painter.drawImage(rect.topLeft(), Enlarged(static_cast<int>(scale), rect));
}

QImage TZoomedImage::Enlarged(int factor, const QRect& rect) const
{
    QImage tile(rect.size(), DisplayFormat);
    tile.fill(Qt::transparent);
    // Any part of rect beyond the enlarged picture stays transparent.
    const QRect inside = rect.intersected(QRect(QPoint(0, 0), full_.size() * factor));
    if (tile.isNull() || inside.isEmpty())
        return tile;
    // One tile row per picture row, then copies of it for the rest of the square.
    int copiedFrom = -1, copiedRow = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(tile.scanLine(y - rect.top())) + (inside.left() - rect.left());
        // With a factor of 3, device rows 0 to 2 all come from picture row 0. Only the first of
        // them is built pixel by pixel; the others copy it.
        const int pictureRow = y / factor;
        if (pictureRow == copiedFrom) {
            std::memcpy(out,
                        reinterpret_cast<const std::uint32_t*>(tile.constScanLine(copiedRow))
                            + (inside.left() - rect.left()),
                        static_cast<std::size_t>(inside.width()) * 4);
            continue;
        }
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(full_.constScanLine(pictureRow));
        int x = inside.left();
        while (x <= inside.right()) {
            const std::uint32_t pixel = pixels[x / factor];
            // Fills one run of the same pixel up to the next multiple of factor or the rectangle's
            // edge. For example, with a factor of 3, x = 4 takes picture pixel 1 and runs to 6.
            const int runEnd = std::min((x / factor + 1) * factor, inside.right() + 1);
            for (; x < runEnd; ++x)
                *out++ = pixel;
        }
        copiedFrom = pictureRow;
        copiedRow = y - rect.top();
    }
    return tile;
}

} // namespace mottel
