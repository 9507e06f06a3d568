/*
 * Gives the program's windows their common appearance. applyHostLook sets the style, font, icon
 * and translations on the application, taking the first three from the helpers above it, and the
 * icon is painted in code rather than loaded from a file.
 */
#include "host/ui/hostlook.h"

#include "platform/core/translations.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleFactory>

namespace xpl {

QFont formFont(bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

const char *hostStyleName()
{
    return "Windows";
}

namespace {
QPixmap iconPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing below is laid out on a 32-unit grid: at size 16 the factor is 0.5, so the 19 by
    // 26 sheet covers 9.5 by 13 pixels.
    p.scale(size / 32.0, size / 32.0);
    // A sheet with lines.
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.0));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 2.5, 19, 26));
    p.setPen(QPen(QColor(0x20, 0x3a, 0x8c), 1.5));
    for (int line = 0; line < 5; ++line)
        p.drawLine(QPointF(8, 8 + line * 4), QPointF(20, 8 + line * 4));
    // A price tag across its corner.
    QPainterPath tag;
    tag.moveTo(14, 18);
    tag.lineTo(24, 14);
    tag.lineTo(31, 21);
    tag.lineTo(21, 31);
    tag.lineTo(14, 24);
    tag.closeSubpath();
    p.setPen(QPen(QColor(0x8a, 0x4b, 0x00), 1.2));
    p.setBrush(QColor(0xf2, 0xa9, 0x1c));
    p.drawPath(tag);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(19, 21), 1.8, 1.8);
    return pixmap;
}
} // namespace

QIcon applicationIcon()
{
    QIcon icon;
    // Painting each size on its own keeps the lines sharper than scaling one picture would.
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(iconPicture(size));
    return icon;
}

void applyHostLook(QApplication &app)
{
    // create returns null for a style it cannot supply; the application then keeps its current
    // one.
    if (QStyle *style = QStyleFactory::create(QString::fromLatin1(hostStyleName())))
        QApplication::setStyle(style);
    QApplication::setFont(formFont());
    QApplication::setWindowIcon(applicationIcon());
    installQtTranslations(app);
}

} // namespace xpl
