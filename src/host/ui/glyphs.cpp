#include "host/ui/glyphs.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace xpl {

namespace {
// Every picture is drawn on a 32x32 grid and scaled, so all sizes share one drawing.
constexpr qreal gridSize = 32.0;

QImage canvas(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void prepare(QPainter &painter, int size)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / gridSize, size / gridSize);
}

void drawDisk(QPainter &p)
{
    const QColor body(0x20, 0x3a, 0x8c);
    p.setPen(QPen(body.darker(150), 1.2));
    p.setBrush(body);
    QPainterPath shape;
    shape.moveTo(4, 12);
    shape.lineTo(25, 12);
    shape.lineTo(28, 15);
    shape.lineTo(28, 30);
    shape.lineTo(4, 30);
    shape.closeSubpath();
    p.drawPath(shape);
    // Metal shutter at the top, paper label at the bottom.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xc8, 0xc8, 0xd0));
    p.drawRect(QRectF(9, 12.5, 12, 5.5));
    p.setBrush(body);
    p.drawRect(QRectF(16, 13.5, 3, 3.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.5, 21, 17, 8));
    p.setPen(QPen(QColor(0x90, 0x90, 0x90), 0.8));
    p.drawLine(QPointF(9.5, 24), QPointF(22.5, 24));
    p.drawLine(QPointF(9.5, 26.5), QPointF(22.5, 26.5));
}

// A thick green arrow pointing down (into the disk) or up (out of it).
void drawArrow(QPainter &p, bool down)
{
    QPainterPath arrow;
    if (down) {
        arrow.moveTo(13, 1);
        arrow.lineTo(19, 1);
        arrow.lineTo(19, 8);
        arrow.lineTo(24, 8);
        arrow.lineTo(16, 16);
        arrow.lineTo(8, 8);
        arrow.lineTo(13, 8);
    } else {
        arrow.moveTo(13, 16);
        arrow.lineTo(19, 16);
        arrow.lineTo(19, 9);
        arrow.lineTo(24, 9);
        arrow.lineTo(16, 1);
        arrow.lineTo(8, 9);
        arrow.lineTo(13, 9);
    }
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0x0a, 0x60, 0x14), 1.2));
    p.setBrush(QColor(0x2c, 0xb0, 0x3a));
    p.drawPath(arrow);
}

QPixmap diskGlyph(int size, bool arrowDown)
{
    QImage image = canvas(size);
    QPainter p(&image);
    prepare(p, size);
    drawDisk(p);
    drawArrow(p, arrowDown);
    p.end();
    return QPixmap::fromImage(image);
}
} // namespace

QPixmap searchGlyph(int size)
{
    QImage image = canvas(size);
    QPainter p(&image);
    prepare(p, size);

    // The list: a sheet with rows of text.
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(15, 2, 15, 28));
    p.setPen(QPen(QColor(0x20, 0x40, 0xa0), 2.0));
    for (int row = 0; row < 5; ++row) {
        const qreal y = 7 + row * 5;
        p.drawLine(QPointF(18, y), QPointF(27, y));
    }

    // The hand: a fist with the index finger stretched towards the third row.
    const QColor skin(0xf0, 0xc0, 0x90);
    p.setPen(QPen(QColor(0x80, 0x50, 0x20), 1.5));
    p.setBrush(skin);
    p.drawRoundedRect(QRectF(1, 14, 11, 11), 3, 3);
    p.drawRoundedRect(QRectF(8, 14.5, 11, 4), 2, 2);
    p.drawLine(QPointF(4, 19), QPointF(11, 19));
    p.drawLine(QPointF(4, 22), QPointF(11, 22));
    p.end();
    return QPixmap::fromImage(image);
}

QPixmap exportGlyph(int size)
{
    return diskGlyph(size, true);
}

QPixmap importGlyph(int size)
{
    return diskGlyph(size, false);
}

QPixmap greyedGlyph(const QPixmap &glyph)
{
    QImage image = glyph.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Light grey from the brightness, so the shape stays readable but clearly inactive.
            const int grey = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(glyph.devicePixelRatio());
    return result;
}

} // namespace xpl
