#include "ThumbnailGrid.h"

#include "CommandLineFiles.h"
#include "WindowRules.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdio>

namespace lumora {

namespace {

constexpr int kImageFileRole = Qt::UserRole + 1;
// Room around each tile and for its caption below it.
constexpr int kTilePadding = 4;
constexpr int kCaptionGap = 4;
// Most tiles the grid holds; far above the page count of any document the worker can render.
constexpr int kMaxTiles = 1 << 20;

const QColor kTileBorder(0, 0, 0);
const QColor kPlaceholderFill(0xF1, 0xF3, 0xF6);
const QColor kPlaceholderText(0x8A, 0x94, 0xA3);
const QColor kSelectionFill(0xD6, 0xE6, 0xFB);
const QColor kSelectionFrame(0x2F, 0x80, 0xED);

// The thumbnail file scaled to fit `size` (device pixels), cached by file and size; null when
// the file cannot be read.
QPixmap LoadScaled(const QString& file, QSize size)
{
    const QString key =
        QStringLiteral("folivex-thumb:%1:%2x%3").arg(file).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Opened by its bytes: the name of a thumbnail follows its source's, which need not be UTF-8,
    // and QFile's own opening would pass it through the locale.
    std::FILE* stream = std::fopen(QStringToFileName(file).c_str(), "rb");
    if (!stream)
        return {};
    QFile device;
    if (!device.open(stream, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        std::fclose(stream);
        return {};
    }
    QImageReader reader(&device);
    const QSize original = reader.size();
    if (original.isValid())
        // JPEG decoding scales while it reads, so a large page costs little memory.
        reader.setScaledSize(original.scaled(size, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

class TThumbnailDelegate : public QStyledItemDelegate
{
  public:
    explicit TThumbnailDelegate(TThumbnailGrid& grid) : QStyledItemDelegate(&grid), m_grid(grid) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const QSize tile = m_grid.TileSize();
        return {tile.width() + 2 * kTilePadding,
                tile.height() + kCaptionGap + option.fontMetrics.height() + 2 * kTilePadding};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        const QRect cell = option.rect.adjusted(1, 1, -1, -1);
        if (selected) {
            painter->setPen(kSelectionFrame);
            painter->setBrush(kSelectionFill);
            painter->drawRoundedRect(cell, 4, 4);
        }
        const QSize tileSize = m_grid.TileSize();
        const QRect tile(option.rect.left() + (option.rect.width() - tileSize.width()) / 2,
                         option.rect.top() + kTilePadding, tileSize.width(), tileSize.height());
        PaintTile(*painter, tile, index);

        const QRect caption(option.rect.left(), tile.bottom() + 1 + kCaptionGap,
                            option.rect.width(), option.fontMetrics.height());
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(caption, Qt::AlignHCenter | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

  private:
    void PaintTile(QPainter& painter, const QRect& tile, const QModelIndex& index) const
    {
        const qreal ratio = painter.device()->devicePixelRatioF();
        const QString file = index.data(kImageFileRole).toString();
        QPixmap image;
        if (!file.isEmpty())
            image = LoadScaled(file, tile.size() * ratio);
        QRect frame = tile;
        if (!image.isNull()) {
            image.setDevicePixelRatio(ratio);
            const QSize shown = (QSizeF(image.size()) / ratio).toSize();
            frame = QRect(QPoint(tile.left() + (tile.width() - shown.width()) / 2,
                                 tile.top() + (tile.height() - shown.height()) / 2),
                          shown);
            painter.drawPixmap(frame.topLeft(), image);
        } else {
            // No thumbnail (yet): a blank sheet that still says which page it is.
            painter.save();
            painter.fillRect(tile, kPlaceholderFill);
            QFont font = painter.font();
            font.setPixelSize(std::max(12, tile.height() / 5));
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(kPlaceholderText);
            painter.drawText(tile, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
            painter.restore();
        }
        painter.setPen(QPen(kTileBorder, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }

    TThumbnailGrid& m_grid;
};

} // namespace

TThumbnailGrid::TThumbnailGrid(QWidget* parent)
    : QListWidget(parent), m_tileSize(kThumbnailWidth, kThumbnailHeight)
{
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionRectVisible(true);
    setDragEnabled(false);
    setAcceptDrops(false);
    setSpacing(1);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new TThumbnailDelegate(*this));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
}

void TThumbnailGrid::Clear()
{
    clear();
    QPixmapCache::clear();
}

void TThumbnailGrid::SetTile(int position, const QString& imageFile)
{
    if (position < 0 || position >= kMaxTiles)
        return;
    while (count() <= position) {
        auto* item = new QListWidgetItem(QString::number(count() + 1));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        addItem(item);
    }
    item(position)->setData(kImageFileRole, imageFile);
}

void TThumbnailGrid::SetTileCount(int count)
{
    count = std::min(count, kMaxTiles);
    if (count <= this->count())
        return;
    // One layout for all new tiles rather than one per tile.
    setUpdatesEnabled(false);
    while (this->count() < count) {
        auto* item = new QListWidgetItem(QString::number(this->count() + 1));
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        addItem(item);
    }
    setUpdatesEnabled(true);
}

bool TThumbnailGrid::VisiblePositions(int& first, int& last) const
{
    const int tiles = count();
    if (tiles == 0)
        return false;
    const QRect view = viewport()->rect();
    // Tiles are laid out in page order, row by row: the rectangles' tops never decrease, so the
    // first and last tiles in view are found by bisection.
    const auto firstBelow = [&](auto before) {
        int low = 0;
        int high = tiles;
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (before(visualRect(model()->index(middle, 0))))
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    first = firstBelow([&](const QRect& tile) { return tile.bottom() < view.top(); });
    last = firstBelow([&](const QRect& tile) { return tile.top() <= view.bottom(); }) - 1;
    return first <= last;
}

void TThumbnailGrid::SetTileSize(QSize size)
{
    if (size == m_tileSize)
        return;
    m_tileSize = size;
    // The delegate's size hint changed; a relayout picks it up.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

QString TThumbnailGrid::TileCaption(int position) const
{
    const QListWidgetItem* tile = item(position);
    return tile ? tile->text() : QString();
}

QString TThumbnailGrid::TileImageFile(int position) const
{
    const QListWidgetItem* tile = item(position);
    return tile ? tile->data(kImageFileRole).toString() : QString();
}

std::vector<int> TThumbnailGrid::SelectedPositions() const
{
    std::vector<int> positions;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        positions.push_back(index.row());
    std::sort(positions.begin(), positions.end());
    return positions;
}

} // namespace lumora
