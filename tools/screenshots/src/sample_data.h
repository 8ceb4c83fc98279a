// Sample pictures and a sample database for the screenshots, made by code in
// a directory of the caller's: true-colour, 256-colour and black-and-white
// bitmaps, a three-page TIFF scan, a JPEG photo, and a database holding them
// with notes, written through the store's and the entry objects' own code.
#ifndef ZEV_SCREENSHOTS_SAMPLE_DATA_H
#define ZEV_SCREENSHOTS_SAMPLE_DATA_H

#include <QString>
#include <QStringList>

namespace zevshots {

struct SampleSet {
  QStringList pictures;  // every sample picture file
  QString multiPage;     // the three-page TIFF
  QString photo;         // the JPEG
  QString palette;       // the 256-colour bitmap
  QStringList large;     // big pictures that keep the compression job busy
  QString database;      // the database made from `pictures`
};

// Writes the pictures into `directory` and makes the database. False with
// `error` set when something could not be written.
bool MakeSamples(const QString &directory, SampleSet &out, QString &error);

}  // namespace zevshots

#endif  // ZEV_SCREENSHOTS_SAMPLE_DATA_H
