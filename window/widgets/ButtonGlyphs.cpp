#include "window/widgets/ButtonGlyphs.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <cstdlib>

namespace {

constexpr int kMiddleRow = kGlyphHeight / 2; // 6: the tip row of every triangle

// A left-pointing triangle 7 columns wide with its tip in column tip: the tip
// row is one pixel long, each row further out starts one column later.
bool LeftTriangle(int tip, int x, int y)
{
    return x >= tip + std::abs(y - kMiddleRow) && x <= tip + kMiddleRow;
}

bool Bar(int left, int x, int y)
{
    return x >= left && x <= left + 1 && y >= 0 && y < kGlyphHeight;
}

// Right-pointing glyphs are the left-pointing ones mirrored.
bool LeftGlyphCovers(Glyph glyph, int x, int y)
{
    switch (glyph) {
    case Glyph::RewindToStart: return LeftTriangle(4, x, y) || LeftTriangle(11, x, y);
    case Glyph::StepBack: return LeftTriangle(5, x, y) || Bar(13, x, y) || Bar(16, x, y);
    case Glyph::PlayBackward: return LeftTriangle(8, x, y);
    case Glyph::Stop: return x >= 6 && x <= 15 && y >= 2 && y <= 11;
    default: return false;
    }
}

} // namespace

bool GlyphCovers(Glyph glyph, int x, int y)
{
    if (x < 0 || x >= kGlyphWidth || y < 0 || y >= kGlyphHeight)
        return false;
    const int mirrored = kGlyphWidth - 1 - x;
    switch (glyph) {
    case Glyph::PlayForward: return LeftGlyphCovers(Glyph::PlayBackward, mirrored, y);
    case Glyph::StepForward: return LeftGlyphCovers(Glyph::StepBack, mirrored, y);
    case Glyph::RewindToEnd: return LeftGlyphCovers(Glyph::RewindToStart, mirrored, y);
    default: return LeftGlyphCovers(glyph, x, y);
    }
}

QColor DisabledGlyphColour(const QPalette &palette)
{
    // One shadow colour whatever state the button is in when the images are made.
    return palette.color(QPalette::Active, QPalette::Dark);
}

QImage GlyphImage(Glyph glyph, const QColor &colour)
{
    QImage image(kGlyphWidth, kGlyphHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QRgb pixel = colour.rgba();
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x)
            if (GlyphCovers(glyph, x, y))
                image.setPixel(x, y, pixel);
    return image;
}

GlyphButton::GlyphButton(Glyph glyph, QWidget *parent) : QToolButton(parent), glyph_(glyph)
{
    // Speed buttons never take the keyboard focus; the keys reach the window instead.
    setFocusPolicy(Qt::NoFocus);
    MakeImages();
}

void GlyphButton::MakeImages()
{
    normal_ = GlyphImage(glyph_, Qt::black);
    disabled_ = GlyphImage(glyph_, DisabledGlyphColour(palette()));
    pressed_ = GlyphImage(glyph_, kPressedGlyphColour);
}

void GlyphButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        MakeImages();
    QToolButton::changeEvent(event);
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws only the bevel; the glyph is ours, so it looks the same under every style.
    option.icon = QIcon();
    option.text.clear();
    option.toolButtonStyle = Qt::ToolButtonIconOnly;
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const bool down = isDown();
    const QImage &image = !isEnabled() ? disabled_ : down ? pressed_ : normal_;
    const int shift = down ? 1 : 0;
    painter.drawImage(QPoint((width() - kGlyphWidth) / 2 + shift, (height() - kGlyphHeight) / 2 + shift),
                      image);
}
