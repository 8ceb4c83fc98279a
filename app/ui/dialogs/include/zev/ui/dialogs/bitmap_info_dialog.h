// BitmapInfoDialog (904, "Bitmap Info"): the bitmap header and colour table
// of a viewer's picture and the name of the format its file was in.
#ifndef ZEV_UI_DIALOGS_BITMAP_INFO_DIALOG_H
#define ZEV_UI_DIALOGS_BITMAP_INFO_DIALOG_H

#include <memory>

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

namespace zev::ui {

// The name of source file format `code` ("TIFF (uncompressed)" for 0, ...,
// "PICT" for 15, the PNG and WebP names for the image library's own codes
// 20 and 21, "UNKNOWN..." for any other code).
QString ImageFormatName(int code);

// The colour list of a bitmap information block (the 40-byte header and
// its colour table): "%3u\t%02X\t%02X\t%02X" per entry for 8 bits per pixel
// or fewer, "(no palette)" otherwise. Entries the block does not hold are
// left out.
QStringList PaletteLines(const QByteArray &info);

class BitmapInfoDialog : public QDialog {
  Q_OBJECT
public:
  // `info`: the header followed by its colour table (copied); `formatCode`:
  // the format the picture's file was in.
  BitmapInfoDialog(const QByteArray &info, int formatCode, QWidget *parent = nullptr);
  ~BitmapInfoDialog() override;

  // 1 (OK).
  int exec() override;

protected:
  void reject() override;

private:
  struct Private;
  std::unique_ptr<Private> d_;
};

}  // namespace zev::ui

#endif  // ZEV_UI_DIALOGS_BITMAP_INFO_DIALOG_H
