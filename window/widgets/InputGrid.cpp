#include "window/widgets/InputGrid.h"

#include "window/widgets/InputTile.h"

#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kGap = 2;

} // namespace

InputGrid::InputGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("InputGrid"));
    // As the picture: a click gives the keys back to the window.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    settle_ = new QTimer(this);
    settle_->setObjectName(QStringLiteral("GridResizeTimer"));
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleMs);
    connect(settle_, &QTimer::timeout, this, &InputGrid::ResizeSettled);
}

void InputGrid::SetTileCount(int count)
{
    for (InputTile *tile : tiles_)
        delete tile;
    tiles_.clear();
    for (int input = 1; input <= count; ++input) {
        auto *tile = new InputTile(input, this);
        connect(tile, &InputTile::DoubleClicked, this, &InputGrid::TileDoubleClicked);
        tile->SetAspect(aspect_);
        tile->SetLevels(levels_);
        tiles_.push_back(tile);
        tile->show();
    }
    PlaceTiles();
    update();
}

InputTile *InputGrid::Tile(int input) const
{
    if (input < 1 || input > TileCount())
        return nullptr;
    return tiles_[static_cast<std::size_t>(input - 1)];
}

QSize InputGrid::TileSize() const
{
    return tiles_.empty() ? QSize() : tiles_.front()->size();
}

void InputGrid::SetLook(Aspect aspect, const std::optional<LevelsTable> &levels)
{
    aspect_ = aspect;
    levels_ = levels;
    for (InputTile *tile : tiles_) {
        tile->SetAspect(aspect);
        tile->SetLevels(levels);
    }
}

void InputGrid::PlaceTiles()
{
    const int side = static_cast<int>(std::lround(std::sqrt(TileCount())));
    if (side == 0)
        return;
    // Cell edges at even fractions of the area plus one gap: cells differ by a
    // pixel at most and the last one ends at the edge.
    const auto edge = [side](int extent, int i) { return i * (extent + kGap) / side; };
    for (int i = 0; i < TileCount(); ++i) {
        const int column = i % side, row = i / side;
        const int x = edge(width(), column), y = edge(height(), row);
        tiles_[static_cast<std::size_t>(i)]->setGeometry(x, y, edge(width(), column + 1) - kGap - x,
                                                         edge(height(), row + 1) - kGap - y);
    }
}

void InputGrid::resizeEvent(QResizeEvent *)
{
    PlaceTiles();
    settle_->start(); // each new size starts the wait again
}

void InputGrid::paintEvent(QPaintEvent *)
{
    // Only the gaps show through.
    QPainter(this).fillRect(rect(), Qt::black);
}
