#pragma once

#include <QFrame>

namespace xpl {

// A panel with an outer and an inner bevel and a border of the face colour between them, drawn
// one pixel wide each: outer bevel, border width, inner bevel, then the client area, which is the
// widget's contentsRect() (children that fill the panel take it).
class TPanel final : public QFrame
{
    Q_OBJECT

public:
    enum class Bevel
    {
        None,
        Lowered,
        Raised,
    };

    explicit TPanel(QWidget *parent = nullptr);

    void setBevelOuter(Bevel bevel);
    Bevel bevelOuter() const { return mOuter; }
    void setBevelInner(Bevel bevel);
    Bevel bevelInner() const { return mInner; }
    void setBorderWidth(int width);
    int borderWidth() const { return mBorderWidth; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateMargins();

    Bevel mOuter = Bevel::Raised;
    Bevel mInner = Bevel::None;
    int mBorderWidth = 0;
};

} // namespace xpl
