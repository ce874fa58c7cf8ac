#pragma once
// The seven playback glyphs (22 x 13 pixels), drawn in code, and the tool
// button that shows one: black normally, shadow grey when disabled, green and
// one pixel right and down while held pressed.
#include <QColor>
#include <QImage>
#include <QToolButton>

enum class Glyph {
    RewindToStart, // two left-pointing triangles
    StepBack,      // a left-pointing triangle, then two bars
    PlayBackward,  // one left-pointing triangle
    Stop,          // a filled square
    PlayForward,   // one right-pointing triangle
    StepForward,   // two bars, then a right-pointing triangle
    RewindToEnd,   // two right-pointing triangles
};

inline constexpr int kGlyphWidth = 22;
inline constexpr int kGlyphHeight = 13;

// True where the glyph's shape covers pixel (x, y); false outside the 22 x 13 box.
bool GlyphCovers(Glyph glyph, int x, int y);

// The shape in one colour on a transparent 22 x 13 ground.
QImage GlyphImage(Glyph glyph, const QColor &colour);

// The colour of the shape on a disabled button: the palette's shadow colour.
QColor DisabledGlyphColour(const QPalette &palette);

// The colour of the shape while the button is held pressed.
inline const QColor kPressedGlyphColour{0, 128, 0};

class GlyphButton : public QToolButton {
    Q_OBJECT

public:
    GlyphButton(Glyph glyph, QWidget *parent);

    Glyph glyph() const { return glyph_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void MakeImages();

    Glyph glyph_;
    // Made once per palette, so painting allocates nothing.
    QImage normal_;
    QImage disabled_;
    QImage pressed_;
};
