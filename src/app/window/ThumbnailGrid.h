#pragma once

// The thumbnail grid: one tile per page in page order, each showing the page's thumbnail file
// or, while that file does not exist, a placeholder with the page number; the caption is the
// page number. Tiles are selected by clicking or by dragging a rectangle.

#include <QListWidget>
#include <QSize>
#include <QString>
#include <vector>

namespace lumora {

class TThumbnailGrid : public QListWidget
{
  public:
    explicit TThumbnailGrid(QWidget* parent = nullptr);

    /// Removes every tile and forgets the scaled thumbnails, which a newly opened file of the
    /// same name would otherwise inherit.
    void Clear();
    /// Gives tile `position` its thumbnail file (empty: none), adding placeholder tiles up to
    /// it so that a tile's position is always its page number minus one.
    void SetTile(int position, const QString& imageFile);
    /// Adds placeholder tiles up to `count` tiles (one per page of the open document), so that
    /// the user can scroll to pages whose thumbnails are still to come.
    void SetTileCount(int count);
    /// The positions of the tiles inside the viewport, or false when no tile is.
    bool VisiblePositions(int& first, int& last) const;
    /// The size of the thumbnail area of every tile.
    void SetTileSize(QSize size);
    QSize TileSize() const { return m_tileSize; }

    /// The caption of tile `position` (its page number), empty when there is no such tile.
    QString TileCaption(int position) const;
    /// The thumbnail file of tile `position`, empty for a placeholder.
    QString TileImageFile(int position) const;
    /// The 0-based positions of the selected tiles, ascending.
    std::vector<int> SelectedPositions() const;

  private:
    QSize m_tileSize;
};

} // namespace lumora
