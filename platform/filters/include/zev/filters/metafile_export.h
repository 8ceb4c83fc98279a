// Writes a Windows metafile into vector documents: SVG through Qt's SVG
// generator and PDF through QPdfWriter, by playing it onto their painters.
// The page is the picture's own size: a placeable file's bounding box at its
// units per inch, a plain one 256 x 256 pixels at 96 per inch.
#pragma once
#include <QByteArray>
#include <QSizeF>
#include <string>

namespace zev::filters {

// The picture's size in points (1/72 inch), empty when `metafile` is none.
QSizeF MetafilePageSize(const QByteArray &metafile);

bool MetafileToSvg(const QByteArray &metafile, const std::string &target);
bool MetafileToPdf(const QByteArray &metafile, const std::string &target);

}  // namespace zev::filters
