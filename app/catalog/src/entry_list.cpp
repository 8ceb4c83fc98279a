/*
 * Pairs each key with the summary at the same position in infoList_ and draws the pair as one
 * fixed-size item. A Paint event for the watched viewport reaches the model's eventFilter first,
 * which resets the counters and clock for that paint; the delegate then asks for key, summary and
 * thumbnail row by row. paintedThumbnailAt either decodes at once or lists the row in pending_,
 * and drawPending requests those rows again later. The painting state is mutable because a
 * delegate sees a const model. Without watch() no paint is limited in time, and every thumbnail
 * asked for is decoded.
 */
#include "entry_list.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <QStyle>
#include <QStringDecoder>
#include <algorithm>

#include <zev/resources/artwork.h>
#include <zev/store/info_obj.h>
#include <zev/store/text.h>
#include <zev/support/diagnostics.h>
#include <zevimg/operations.h>
#include <zevimg/zevimg.h>

namespace zev {

namespace {

constexpr int kNoThumbBitmap = 742;

// The picture of a summary's thumbnail at its own size, null on failure;
// `result` gets the library's result. A true-colour thumbnail is first
// reduced to a palette by colour diffusion (in the picture itself, so a
// summary's own picture is reduced once).
QImage RenderThumbnail(int16_t handle, int &result) {
  int32_t width = 0, height = 0, bits = 0;
  // The info call returns a block that has to be freed; only the size and depth are used.
  zev_mem_free(zevimg_info(handle, &width, &height, &bits));
  // Checked before the image is allocated: the largest size let through, 4096 x 4096 at 4 bytes a
  // pixel, already takes 64 MiB.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    result = ZEVIMG_E_ARG;
    return {};
  }
  if (bits > 7) {
    result = zevimg_diffusion_color(handle);
    if (result != 0)
      return {};
  }
  QImage image(width, height, QImage::Format_ARGB32);
  result = zevimg_render_argb(handle, width, height, reinterpret_cast<uint32_t *>(image.bits()),
                              static_cast<size_t>(image.bytesPerLine()));
  if (result != 0)
    return {};
  // Dropping the alpha channel makes the picture opaque, so the highlight colour of a selected row
  // cannot show through it.
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

// Stateless decoding reports a sequence cut off at the end as an error instead of waiting for more
// bytes. A single bad byte sends the whole text through the fallback: a lone 0xE9 becomes U+00E9,
// and 0x80 becomes kHigh[0], U+20AC.
QString StoredText(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError())
    return text;
  // The bytes 0x80..0x9F of Windows-1252; the rest is Latin-1.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  text.clear();
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes) {
    // Plain char may be signed; without the cast 0x93 would be negative and miss the range test
    // below.
    const auto b = static_cast<unsigned char>(c);
    text.append(b >= 0x80 && b < 0xA0 ? QChar(kHigh[b - 0x80]) : QChar(b));
  }
  return text;
}

// The list is held by reference and must outlive the model. Pictures go into the cache at the
// default cost of 1, so its limit is a number of pictures, not bytes.
EntryListModel::EntryListModel(TInfoList &infoList, QObject *parent)
    : QAbstractListModel(parent), infoList_(infoList), thumbs_(kCachedThumbnails) {}

int EntryListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(keys_.size());
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= rowCount())
    return {};
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole)
    return StoredText(keys_[static_cast<size_t>(index.row())]);
  if (role == Qt::SizeHintRole)
    return QSize(kItemWidth, kItemHeight);
  return {};
}

void EntryListModel::clear() {
  beginResetModel();
  keys_.clear();
  thumbs_.clear();
  // redrawQueued_ is left alone: a drawPending already queued still runs, finds no rows and resets
  // it.
  pending_.clear();
  leftInPaint_ = 0;
  endResetModel();
}

void EntryListModel::addKey(const std::string &key) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  keys_.push_back(key);
  endInsertRows();
}

// The cached pictures stay, since they are found by serial number and not by row.
void EntryListModel::setKeys(std::vector<std::string> keys) {
  beginResetModel();
  keys_ = std::move(keys);
  endResetModel();
}

// Only the key goes. The matching infoList_ item must be removed as well: with keys a, b, c,
// removing row 0 here alone would draw b with the summary of a.
void EntryListModel::removeKeyAt(int row) {
  if (row < 0 || row >= rowCount())
    return;
  beginRemoveRows(QModelIndex(), row, row);
  keys_.erase(keys_.begin() + row);
  endRemoveRows();
}

int EntryListModel::findKey(std::string_view key) const {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (EqualNoCase(keys_[i], key))
      return static_cast<int>(i);
  return -1;
}

const std::string &EntryListModel::keyAt(int row) const {
  // Gives an out-of-range row something to refer to. A reference to a real key lasts only until
  // keys_ changes.
  static const std::string none;
  return row >= 0 && row < rowCount() ? keys_[static_cast<size_t>(row)] : none;
}

const TInfoObj *EntryListModel::summaryAt(int row) const {
  if (row < 0 || row >= infoList_.Count())
    return nullptr;
  return infoList_.At(row);
}

QImage EntryListModel::thumbnailAt(int row) const {
  const TInfoObj *info = summaryAt(row);
  if (info == nullptr || (info->Thumbnail() < 0 && info->StoredThumbnail().empty()))
    return {};
  if (const QImage *hit = thumbs_.object(info->Serial()); hit != nullptr)
    return *hit;
  int result = 0;
  QImage image;
  // A picture the summary already holds is preferred to its stored bytes and stays the summary's;
  // a handle loaded here is deleted here.
  if (info->Thumbnail() >= 0) {
    image = RenderThumbnail(info->Thumbnail(), result);
  } else {
    ++decoded_;
    const std::vector<uint8_t> &stored = info->StoredThumbnail();
    const int16_t handle = zevimg_load_memory(stored.data(), stored.size());
    if (handle < 0) {
      RecordDiagnostic(".load", "IMG_decompress_bitmap_mem", handle);
    } else {
      image = RenderThumbnail(handle, result);
      zevimg_delete(handle);
    }
  }
  if (result != 0)
    RecordDiagnostic("WMDrawItem", "IMG_Result <> 0", result);
  // Failures are inserted too, as null images. The cache owns the copy and may evict it later, so
  // the caller gets the local image, which shares its pixels.
  thumbs_.insert(info->Serial(), new QImage(image));
  return image;
}

// A summary with no thumbnail at all counts as ready, so it neither waits nor uses up the paint's
// one guaranteed decode.
bool EntryListModel::isReady(const TInfoObj &info) const {
  return (info.Thumbnail() < 0 && info.StoredThumbnail().empty()) || thumbs_.contains(info.Serial());
}

QImage EntryListModel::paintedThumbnailAt(int row, bool &pending) const {
  pending = false;
  const TInfoObj *info = summaryAt(row);
  if (info == nullptr)
    return {};
  const bool ready = isReady(*info);
  // With a budget of 4 ms and thumbnails taking 3 ms each, the first two start at about 0 and 3 ms
  // and are decoded; the third, at 6 ms, is left. The test on decodedInPaint_ guarantees progress:
  // without it a budget of 0 would queue the same rows forever.
  if (budgeted_ && !ready && decodedInPaint_ > 0 && paintClock_.elapsed() >= decodeBudgetMs_) {
    pending = true;
    ++leftInPaint_;
    pending_.push_back(row);
    // One queued call serves all rows left by a paint. The model is the timer's context, so the
    // call is dropped if the model is destroyed first.
    if (!redrawQueued_) {
      redrawQueued_ = true;
      QTimer::singleShot(0, const_cast<EntryListModel *>(this), &EntryListModel::drawPending);
    }
    return {};
  }
  if (!ready)
    ++decodedInPaint_;
  return thumbnailAt(row);
}

void EntryListModel::drawPending() {
  redrawQueued_ = false;
  std::vector<int> rows;
  // Taking the list away first lets the next paint start a fresh one. The rows are checked again
  // below because keys may have been removed meanwhile.
  rows.swap(pending_);
  if (viewport_ == nullptr)
    return;
  // The rows still listed are drawn again (the next paint decodes them,
  // within its own time).
  scrolled_ = true;
  for (int row : rows)
    if (row >= 0 && row < rowCount())
      emit dataChanged(index(row), index(row));
}

void EntryListModel::watch(QAbstractScrollArea *view) {
  // A scroll area paints on its viewport, so the filter goes there and not on the view itself.
  viewport_ = view->viewport();
  viewport_->installEventFilter(this);
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled_ = true; });
}

bool EntryListModel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == viewport_ && event->type() == QEvent::Paint) {
    // The first paint draws the whole first screen.
    budgeted_ = scrolled_ && painted_;
    // Cleared only after budgeted_ has read it, so one scroll limits one paint; a later repaint
    // without scrolling decodes all it needs.
    scrolled_ = false;
    painted_ = true;
    decodedInPaint_ = 0;
    leftInPaint_ = 0;
    paintClock_.start();
  }
  return QAbstractListModel::eventFilter(watched, event);
}

void EntryListModel::summariesChanged() {
  // This also drops the null pictures of failed thumbnails, so those are tried again.
  thumbs_.clear();
  if (rowCount() > 0)
    emit dataChanged(index(0), index(rowCount() - 1));
}

EntryListDelegate::EntryListDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QSize EntryListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
  return {EntryListModel::kItemWidth, EntryListModel::kItemHeight};
}

void EntryListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const {
  // The index must come straight from an EntryListModel; through a proxy model nothing would be
  // drawn.
  const auto *model = qobject_cast<const EntryListModel *>(index.model());
  if (model == nullptr)
    return;
  const int row = index.row();
  const std::string &key = model->keyAt(row);
  const TInfoObj *info = model->summaryAt(row);
  if (key.empty() || info == nullptr)
    return;

  // The selected item is drawn in the highlight colour (the thumbnail keeps
  // its own colours), so the user sees which entry the buttons act on.
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  // Every early return lies above this save, which keeps it paired with the restore at the end.
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(r, selected ? option.palette.highlight() : option.palette.base());
  painter->setPen(QPen(Qt::black, 0));
  painter->drawLine(r.left(), r.bottom(), r.left() + EntryListModel::kItemWidth - 3, r.bottom());

  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  // A thumbnail left for the next paint leaves its box empty until then.
  bool pending = false;
  QImage thumb = model->paintedThumbnailAt(row, pending);
  QPixmap fallback;
  QSize thumbSize = thumb.size();
  if (thumb.isNull() && !pending) {
    fallback = res::Bitmap(kNoThumbBitmap, dpr);
    thumbSize = fallback.isNull() ? QSize() : res::BitmapSize(kNoThumbBitmap);
  }
  // A null QImage reports 0 x 0, which counts as valid, so a pending row enters here too; its null
  // pixmap then draws nothing.
  if (thumbSize.isValid()) {
    int x = r.left() + 2, y = r.top() + 2;
    // Centres a small picture in a 64 x 48 box: 40 x 30 moves by 12 and 9. An 80 x 40 one moves by
    // 0 and 4, as max stops the wider side from shifting left.
    if (thumbSize.width() < 64 || thumbSize.height() < 48) {
      x += std::max(0, (64 - thumbSize.width()) / 2);
      y += std::max(0, (48 - thumbSize.height()) / 2);
    }
    if (!thumb.isNull())
      painter->drawImage(QPoint(x, y), thumb);
    else
      painter->drawPixmap(QPoint(x, y), fallback);
  }
  const int markerY = r.top() + 4;
  if (info->IsVideo())
    painter->drawPixmap(r.left() + 70, markerY, res::Bitmap(494, dpr));
  if (info->HasSound())
    painter->drawPixmap(r.left() + 90, markerY, res::Bitmap(495, dpr));
  if (info->HasNote())
    painter->drawPixmap(r.left() + 110, markerY, res::Bitmap(496, dpr));

  painter->setFont(option.font);
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  // A text wider than the item ends in an ellipsis (the whole key is the
  // row's tool tip and shows in the info panel).
  const QFontMetrics metrics(option.font);
  const int lineHeight = metrics.height();
  auto drawLine = [&](int x, int y, const QString &text) {
    // The room left up to 2 pixels from the item's edge: 141 for the key at x 4, 75 for the text
    // at x 70.
    const int width = EntryListModel::kItemWidth - 2 - x;
    painter->drawText(QRect(r.left() + x, r.top() + y, width, lineHeight),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      metrics.elidedText(text, Qt::ElideRight, width));
  };
  drawLine(4, 49, StoredText(key));
  const std::string comp = info->CompText();
  if (!comp.empty())
    drawLine(70, 30, StoredText(comp));
  if (option.state & QStyle::State_HasFocus) {
    // Where the keyboard is: a dotted outline inside the item.
    painter->setPen(QPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text), 0,
                         Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    // drawRect puts its far edges one pixel beyond the rectangle, so the outline ends 2 pixels
    // inside the item and clears the black line along the bottom.
    painter->drawRect(r.adjusted(1, 1, -3, -3));
  }
  painter->restore();
}

}  // namespace zev
