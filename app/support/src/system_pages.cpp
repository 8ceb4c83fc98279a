// The System Error pages: which strings each page shows, and the strings.
#include <zev/support/diagnostics.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace zev {

namespace {

// Turns a System Error page number into the nine lines of text that the page shows.
// SystemPageFirstString maps the page to the number of its first string, and SystemPageLines reads
// that string and the eight after it through SystemPageString. An unlisted page falls back to a
// general error text and an unlisted string number gives an empty line, so no lookup reports
// failure. Both tables are constant, and the functions keep no state between calls.
struct PageEntry {
  int page;
  int firstString;
};

// Scanned from the front, so the order of the rows is free. The first strings lie at least ten
// apart, which keeps a nine-line page from running into the text of the next one; a new page needs
// the same spacing.
constexpr PageEntry kPages[] = {
    {1, 170}, {2, 150}, {3, 130}, {4, 140},  {5, 180},  {6, 110},
    {7, 190}, {8, 120}, {9, 200}, {10, 210}, {11, 220}, {999, 160},
};
// Start of the text for page numbers that are not in the table. Strings 100 to 108 are read; 103
// and 105 to 108 have no entry and come out blank.
constexpr int kUnknownPageString = 100;

// The text is a view of a string literal, so it stays valid for the whole run of the program and
// can be handed out without a copy.
struct StringEntry {
  int number;
  std::string_view text;
};

// The texts are the program's own, typos included; numbers without an entry
// are empty lines.
constexpr StringEntry kStrings[] = {
    {100, "Unknown error!"},
    {101, "The cause of this error is not known but is probably"},
    {102, "due to some internal Windows error."},
    {104, "Please call Tech Support at (555) 010-0199"},

    {110, "Compression Failure!"},
    {111, "The current compression job has failed for some reason."},
    {112, "The image object will be removed from the queue."},
    {113, "The most likely cause of this error is an incompatible"},
    {114, "compression method for the type of image data."},
    {115, "You may also be low on disk space or memory"},
    {116, "If you wish to retry compressing this image, you must"},
    {117, "'Import' it again."},
    {118, "Please report to Tech Support: (555) 010-0199 voice/FAX"},

    {130, "Unable to export image!"},
    {131, "The image could not be exported in the requested format."},
    {132, "This may be due to and incompatibility between the"},
    {133, "source and destination formats."},
    {134, "For instance, it is not possible to export a monochrone"},
    {135, "or 16-color image to JPEG."},

    {140, "Error encountered while purging database!"},
    {141, "Zevpix was attempting to perform housekeeping on "},
    {142, "the current database."},
    {143, "It is possible that there was not enough free disk space"},
    {144, "required to complete the task."},
    {146, "Please report this condition to Tech Support:"},
    {147, "              (555) 010-0199 voice/FAX"},

    {150, "Format not allowed!"},
    {151, "The format you selected is not supported for this"},
    {152, "operation."},
    {153, "If Exporting, you may have selected an illegal type."},
    {154, "For instance, it is not possible to export a monochrone"},
    {155, "or 16-color image to JPEG."},
    {157, "If you are Importing, the type of image you selected"},
    {158, "was not recognized"},

    {170, "Unable to open database!"},
    {171, "The database file you specified is either not valid or"},
    {172, "has become corrupt."},
    {173, "Please ensure that you are trying to access a"},
    {174, "version 2.0 file (usually having a .BIF extension)"},
    {176, "If you are attempting to open a database created by a"},
    {177, "previous version of Zevpix, please contact"},
    {178, "   Tech Support: (555) 010-0199 voice/FAX"},

    {180, "The system is very LOW on resources!"},
    {181, "The amount of available resources to which Zevpix"},
    {182, "has access to has diminished below a safe level."},
    {183, "These resources include Memory, Graphics objects, and"},
    {184, "DOS file handles."},
    {185, "It is HIGHLY RECOMMENDED that you wait for any queued"},
    {186, "compression jobs to complete before continuing or exit"},
    {187, "the program and restart it."},

    {190, "Insufficient disk space!"},
    {191, "There is not enough free disk space available to"},
    {192, "complete the requested function."},
    {193, "Zevpix creates temporary files for 'scratch' work"},
    {194, "during various operations. It is recommended that"},
    {195, "the amount of free disk space be equal to at least"},
    {196, "twice the size of the current database or image (which"},
    {197, "ever is larger) before performing and functions."},

    {200, "This function only plays Video Clips!"},
    {201, "You can not use this function unless you have"},
    {202, "a Microsoft MCI compatible device loaded such"},
    {203, "as that provided by Microsoft Video for Windows."},
    {204, "You must also have Imported a valid video clip."},
    {205, "The installation program provides the option to"},
    {206, "install a runtime version of MVW without having"},
    {207, "to reinstall Zevpix."},
    {208, "Please read the MVW Terms."},

    {210, "Limited WordPerfect MetaFile Support"},
    {212, "The vector format of the .WPG file is not"},
    {213, "currently supported"},
    {215, "Only .WPG raster graphic files can be read at"},
    {216, "this time...help is on the way."},
    {218, "Call Tech Support for more info (555)010-0199."},

    {220, "Note Regarding MetaFile Printing."},
    {221, "In order to print a Windows MetaFile (.WMF),"},
    {222, "you must do so via the 'FULL WIN' function and"},
    {223, "then selecting Print under the File menu topic."},
    {224, "If you proceed from here, however, you can choose"},
    {225, "to Print a Thumbnail Catalog of your database which"},
    {226, "provides a useful visual reference for all your"},
    {227, "images."},
    {228, "Call Tech Support for more info (555)010-0199."},
};

// SystemPageString does a binary search, which needs ascending numbers. Checking at compile time
// turns a misplaced entry into a build error instead of a line that can't be found. Equal
// neighbours pass this check, so a number entered twice would compile, and the search would then
// return only the first of the two.
static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const StringEntry &a, const StringEntry &b) { return a.number < b.number; }));

}  // namespace

// Page 10 gives 210, for example, while page 12 is not listed and gives 100. The result is a
// string number, not an index into kStrings.
int SystemPageFirstString(int page) {
  for (const PageEntry &entry : kPages)
    if (entry.page == page)
      return entry.firstString;
  return kUnknownPageString;
}

std::string_view SystemPageString(int number) {
  // Finds the first entry whose number is not below the one asked for. For a gap such as 103 that
  // is entry 104, so the number must be compared again. Above 228 the result is the end of the
  // table, which has to be ruled out before it is read.
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), number,
                             [](const StringEntry &e, int n) { return e.number < n; });
  if (it != std::end(kStrings) && it->number == number)
    return it->text;
  // An empty view stands for a gap, which callers can show as a blank line without a special case.
  return {};
}

// The lines are copied into strings that the caller owns. Index 0 holds the heading, the one line
// that ScriptedUi writes to its log.
std::array<std::string, 9> SystemPageLines(int page) {
  std::array<std::string, 9> lines;
  const int first = SystemPageFirstString(page);
  // Page 1 starts at 170 and reads 170 to 178; 175 has no entry, so index 5 is blank. Page 11
  // reads 220 to 228 and fills all nine. A string placed at offset 9 would not be shown.
  for (int i = 0; i < 9; ++i)
    lines[static_cast<size_t>(i)] = SystemPageString(first + i);
  return lines;
}

}  // namespace zev
