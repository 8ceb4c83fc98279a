// The catalog's entry list: a model whose rows are the list box strings (the
// keys, in InfoList order) and a delegate that draws each row as the
// catalog's 147 x 66 owner-drawn item from the row's summary. Drawing uses
// only the summaries in memory: a row's thumbnail is decoded from the
// summary's stored bytes (or rendered from its picture) when the row is
// first drawn, and the pictures of recently drawn rows are kept. A paint
// after a scroll decodes for a few milliseconds at most; rows it leaves are
// drawn again at the next turn of the event loop, so that scrolling through
// a large catalog stays smooth.
#ifndef ZEV_CATALOG_ENTRY_LIST_H
#define ZEV_CATALOG_ENTRY_LIST_H

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QCache>
#include <QImage>
#include <QStyledItemDelegate>
#include <string>
#include <string_view>
#include <vector>

namespace zev {

class TInfoList;
class TInfoObj;

// A stored text for display: UTF-8 as it is, bytes that are not valid UTF-8
// (older files) as Windows-1252.
QString StoredText(std::string_view bytes);

class EntryListModel : public QAbstractListModel {
  Q_OBJECT

public:
  static constexpr int kItemWidth = 147;
  static constexpr int kItemHeight = 66;

  explicit EntryListModel(TInfoList &infoList, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  // The list box operations: clear, add a key, replace every key, delete a row.
  void clear();
  void addKey(const std::string &key);
  void setKeys(std::vector<std::string> keys);
  void removeKeyAt(int row);
  // True when the rows hold exactly `keys`, in that order.
  bool sameKeys(const std::vector<std::string> &keys) const { return keys == keys_; }
  // Row of the first key equal to `key` ignoring case, -1 when none.
  int findKey(std::string_view key) const;
  const std::string &keyAt(int row) const;
  // The summary drawn in `row` (InfoList item `row`), null when InfoList is
  // shorter than the list.
  const TInfoObj *summaryAt(int row) const;
  // The thumbnail of `row`'s summary as an image, decoded or rendered on
  // first use; null when it has none or it cannot be decoded (the row then
  // shows the "no thumbnail" picture).
  QImage thumbnailAt(int row) const;
  // For drawing `row` in the paint under way: its thumbnail as thumbnailAt
  // gives it, or nothing when the paint follows a scroll, has used its time
  // for decoding and leaves the row for the next one (`pending` is set).
  QImage paintedThumbnailAt(int row, bool &pending) const;
  // Follows the paints and the scrolling of `view`, the list showing this
  // model.
  void watch(QAbstractScrollArea *view);
  // The time a paint after a scroll may spend decoding (it always decodes
  // at least one thumbnail, so the list fills in whatever the time).
  void setDecodeBudget(qint64 milliseconds) { decodeBudgetMs_ = milliseconds; }
  // Stored thumbnails decoded so far, pictures kept now, and the rows the
  // latest paint of the list left without their thumbnail.
  int decodedThumbnails() const { return decoded_; }
  int cachedThumbnails() const { return thumbs_.count(); }
  int pendingThumbnails() const { return leftInPaint_; }
  // Forgets the rendered thumbnails and repaints every row (summaries changed).
  void summariesChanged();

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Pictures of recently drawn summaries by serial number (a summary
  // replaced by the compression job is a new one, so it is drawn afresh).
  // A thumbnail that cannot be decoded is kept as a null picture, so it is
  // not tried again at every paint. Some pages of the list are kept.
  static constexpr int kCachedThumbnails = 600;
  TInfoList &infoList_;
  std::vector<std::string> keys_;
  qint64 decodeBudgetMs_ = 4;
  bool isReady(const TInfoObj &info) const;
  void drawPending();
  mutable QCache<uint64_t, QImage> thumbs_;
  mutable int decoded_ = 0;
  QWidget *viewport_ = nullptr;
  QElapsedTimer paintClock_;  // started when a paint of the viewport begins
  bool scrolled_ = false;     // the list moved (or rows were left) since the last paint
  bool budgeted_ = false;     // the paint under way has a time for decoding
  bool painted_ = false;      // the viewport has been painted
  mutable int decodedInPaint_ = 0;
  mutable int leftInPaint_ = 0;
  mutable std::vector<int> pending_;
  mutable bool redrawQueued_ = false;
};

class EntryListDelegate : public QStyledItemDelegate {
  Q_OBJECT

public:
  explicit EntryListDelegate(QObject *parent = nullptr);
  void paint(QPainter *painter, const QStyleOptionViewItem &option,
             const QModelIndex &index) const override;
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

}  // namespace zev

#endif  // ZEV_CATALOG_ENTRY_LIST_H
