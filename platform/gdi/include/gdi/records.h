// gdi/records.h: the vocabulary of Windows metafiles shared by the reader,
// the writer and the player: record function numbers, the two file headers,
// colour references and the constants that records carry.
#pragma once

#include <cstdint>

namespace gdi {

// Record function numbers. The high byte is the classic parameter-count hint;
// records are matched on the whole 16-bit value.
enum Function : uint16_t {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_REALIZEPALETTE = 0x0035,
  META_SETPALENTRIES = 0x0037,
  META_CREATEPALETTE = 0x00F7,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_SETROP2 = 0x0104,
  META_SETRELABS = 0x0105,
  META_SETPOLYFILLMODE = 0x0106,
  META_SETSTRETCHBLTMODE = 0x0107,
  META_SETTEXTCHAREXTRA = 0x0108,
  META_RESTOREDC = 0x0127,
  META_INVERTREGION = 0x012A,
  META_PAINTREGION = 0x012B,
  META_SELECTCLIPREGION = 0x012C,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_RESIZEPALETTE = 0x0139,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_SETLAYOUT = 0x0149,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_SETBKCOLOR = 0x0201,
  META_SETTEXTCOLOR = 0x0209,
  META_SETTEXTJUSTIFICATION = 0x020A,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_SETVIEWPORTORG = 0x020D,
  META_SETVIEWPORTEXT = 0x020E,
  META_OFFSETWINDOWORG = 0x020F,
  META_OFFSETVIEWPORTORG = 0x0211,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_OFFSETCLIPRGN = 0x0220,
  META_FILLREGION = 0x0228,
  META_SETMAPPERFLAGS = 0x0231,
  META_SELECTPALETTE = 0x0234,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_POLYGON = 0x0324,
  META_POLYLINE = 0x0325,
  META_SCALEWINDOWEXT = 0x0410,
  META_SCALEVIEWPORTEXT = 0x0412,
  META_EXCLUDECLIPRECT = 0x0415,
  META_INTERSECTCLIPRECT = 0x0416,
  META_ELLIPSE = 0x0418,
  META_FLOODFILL = 0x0419,
  META_RECTANGLE = 0x041B,
  META_SETPIXEL = 0x041F,
  META_FRAMEREGION = 0x0429,
  META_ANIMATEPALETTE = 0x0436,
  META_TEXTOUT = 0x0521,
  META_POLYPOLYGON = 0x0538,
  META_EXTFLOODFILL = 0x0548,
  META_ROUNDRECT = 0x061C,
  META_PATBLT = 0x061D,
  META_ESCAPE = 0x0626,
  META_CREATEREGION = 0x06FF,
  META_ARC = 0x0817,
  META_PIE = 0x081A,
  META_CHORD = 0x0830,
  META_BITBLT = 0x0922,
  META_DIBBITBLT = 0x0940,
  META_EXTTEXTOUT = 0x0A32,
  META_STRETCHBLT = 0x0B23,
  META_DIBSTRETCHBLT = 0x0B41,
  META_SETDIBTODEV = 0x0D33,
  META_STRETCHDIB = 0x0F43,
};

// The 22-byte header that starts a placeable metafile.
struct PlaceableHeader {
  static constexpr uint32_t kKey = 0x9AC6CDD7u;
  static constexpr int kSize = 22;
  uint32_t key = kKey;
  uint16_t handle = 0;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  uint16_t unitsPerInch = 0;
  uint32_t reserved = 0;
  uint16_t checksum = 0;

  // XOR of the first ten 16-bit words, the value `checksum` must hold.
  uint16_t computeChecksum() const;
};

// The 18-byte standard header that starts the metafile proper.
struct MetaHeader {
  static constexpr int kSize = 18;
  uint16_t type = 1;          // 1 memory, 2 disk
  uint16_t headerSize = 9;    // in 16-bit words
  uint16_t version = 0x0300;  // 0x0100 or 0x0300
  uint32_t size = 0;          // whole metafile in 16-bit words, header included
  uint16_t numberOfObjects = 0;
  uint32_t maxRecord = 0;     // largest record in 16-bit words
  uint16_t numberOfMembers = 0;
};

// A colour reference: 0x00BBGGRR, or 0x01000000 | index for a palette entry.
using ColorRef = uint32_t;
constexpr ColorRef rgb(int r, int g, int b) {
  return ColorRef(r & 0xFF) | (ColorRef(g & 0xFF) << 8) | (ColorRef(b & 0xFF) << 16);
}
constexpr ColorRef paletteIndex(int index) { return 0x01000000u | ColorRef(index & 0xFFFF); }

enum MapMode : uint16_t {
  MM_TEXT = 1, MM_LOMETRIC = 2, MM_HIMETRIC = 3, MM_LOENGLISH = 4, MM_HIENGLISH = 5,
  MM_TWIPS = 6, MM_ISOTROPIC = 7, MM_ANISOTROPIC = 8,
};

enum PenStyle : uint16_t {
  PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5,
  PS_INSIDEFRAME = 6,
};

enum BrushStyle : uint16_t {
  BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5,
  BS_DIBPATTERNPT = 6,
};

enum HatchStyle : uint16_t {
  HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4,
  HS_DIAGCROSS = 5,
};

enum BkMode : uint16_t { TRANSPARENT = 1, OPAQUE = 2 };
enum PolyFillMode : uint16_t { ALTERNATE = 1, WINDING = 2 };

enum TextAlign : uint16_t {
  TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6,
  TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24,
};

enum ExtTextOptions : uint16_t { ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004 };

enum Rop2 : uint16_t {
  R2_BLACK = 1, R2_NOTMERGEPEN = 2, R2_MASKNOTPEN = 3, R2_NOTCOPYPEN = 4, R2_MASKPENNOT = 5,
  R2_NOT = 6, R2_XORPEN = 7, R2_NOTMASKPEN = 8, R2_MASKPEN = 9, R2_NOTXORPEN = 10, R2_NOP = 11,
  R2_MERGENOTPEN = 12, R2_COPYPEN = 13, R2_MERGEPENNOT = 14, R2_MERGEPEN = 15, R2_WHITE = 16,
};

// Ternary raster operations of the bitmap and pattern records.
enum RasterOp : uint32_t {
  SRCCOPY = 0x00CC0020u, SRCPAINT = 0x00EE0086u, SRCAND = 0x008800C6u, SRCINVERT = 0x00660046u,
  SRCERASE = 0x00440328u, NOTSRCCOPY = 0x00330008u, NOTSRCERASE = 0x001100A6u,
  MERGECOPY = 0x00C000CAu, MERGEPAINT = 0x00BB0226u, PATCOPY = 0x00F00021u,
  PATPAINT = 0x00FB0A09u, PATINVERT = 0x005A0049u, DSTINVERT = 0x00550009u,
  BLACKNESS = 0x00000042u, WHITENESS = 0x00FF0062u,
};

enum FloodFillMode : uint16_t { FLOODFILLBORDER = 0, FLOODFILLSURFACE = 1 };

enum DibColors : uint16_t { DIB_RGB_COLORS = 0, DIB_PAL_COLORS = 1 };

enum StretchMode : uint16_t {
  BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4,
};

}  // namespace gdi
