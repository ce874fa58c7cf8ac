#pragma once
// The input grid: tiles InputTile1 .. InputTileN (N = 4, 9 or 16), row by
// row, splitting the grid's area into equal cells with a 2-pixel gap. Once a
// resize has settled (no new size for 100 ms) it says so, so the tiles'
// pictures can be decoded again for their new size, once each.
#include "core/FrameView.h"
#include "core/Levels.h"

#include <QWidget>

#include <optional>
#include <vector>

class InputTile;
class QTimer;

class InputGrid : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSettleMs = 100;
    explicit InputGrid(QWidget *parent = nullptr);

    // Makes `count` tiles (a square number), all without a frame.
    void SetTileCount(int count);
    int TileCount() const { return static_cast<int>(tiles_.size()); }
    // Tile of input 1..TileCount(), or null.
    InputTile *Tile(int input) const;
    // The size every tile has now (the first tile's).
    QSize TileSize() const;
    // The proportion and levels every tile shows its frame with, new tiles included.
    void SetLook(Aspect aspect, const std::optional<LevelsTable> &levels);

signals:
    void TileDoubleClicked(int input);
    void ResizeSettled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void PlaceTiles();

    std::vector<InputTile *> tiles_; // owned as children
    Aspect aspect_ = Aspect::Stretch;
    std::optional<LevelsTable> levels_;
    QTimer *settle_ = nullptr;
};
