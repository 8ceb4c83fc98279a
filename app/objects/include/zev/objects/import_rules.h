// Rules a batch import follows in the program and in the command-line tool
// alike: the key of a file and of each page of a multi-page file, a free key
// for a file whose key is taken, the storage method chosen for a file when
// none is asked for, and how many new entries the database still takes.
#ifndef ZEV_OBJECTS_IMPORT_RULES_H
#define ZEV_OBJECTS_IMPORT_RULES_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zev {

// The stored key field holds 24 bytes.
inline constexpr size_t kImportKeyBytes = 24;

// Entries a database holds at most, and what an import past it is told.
inline constexpr int kDatabaseEntryLimit = 16380;
inline constexpr std::string_view kDatabaseFullText =
    "the database is full (16,380 entries); start a new database for the rest";

// What a batch does with a file whose key is in the database already or was
// given to an earlier file of the batch.
enum class DuplicateKey {
  Replace,  // the new picture takes the stored entry's place
  Skip,     // the file is left out
  Rename,   // stored under a free key (NAME~2.JPG)
};

// The key of a file: its name part, cut to the key field on a character
// boundary.
std::string ImportKey(std::string_view path);
// The key of page `page` (1-based) of a multi-page file: its name without
// extension, "." and the page number (PHOTO.TIF page 3: PHOTO.3), as a
// single page saved from the catalog is named.
std::string PageKey(std::string_view path, int page);
// The first of KEY~2.EXT, KEY~3.EXT, ... for which `taken` is false, within
// the key field: the name is shortened (on a character boundary) to make
// room for the mark and the extension.
std::string FreeKey(std::string_view key, const std::function<bool(std::string_view)> &taken);

// Pages of a file whose format holds several (TIFF, DCX, GIF); 1 for any
// other file.
int ImportPageCount(const std::string &path);

// The method chosen when none is asked for: a JPEG file is stored by the
// JPEG method, which keeps the file's own bytes, everything else by LZW.
uint8_t AutoMethodFor(const std::string &path);

// The size of the bitmap a picture of this size and depth packs by LZW (the
// row-padded pixels, the headers and the colour table).
int64_t BitmapFileSize(int64_t width, int64_t height, int bits);

}  // namespace zev

#endif  // ZEV_OBJECTS_IMPORT_RULES_H
