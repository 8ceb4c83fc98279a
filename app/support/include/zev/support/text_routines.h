// Path, string and number helpers of the program. Positions count from 0 and
// "not found" is -1. Path helpers treat "/", "\" and ":" as separators (and
// the start of the string). Texts are UTF-8; the byte-wise helpers never
// change bytes of a multi-byte sequence.
#ifndef ZEV_SUPPORT_TEXT_ROUTINES_H
#define ZEV_SUPPORT_TEXT_ROUTINES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zev {

// ---- Paths ----
bool IsPathSeparator(char c);  // '/', '\\' or ':'
// True when the name part has an extension: `dotPos` is the last "." of the
// whole path (or -1); true when there is one and no separator follows it.
bool HasExtension(std::string_view path, int &dotPos);
bool HasExtension(std::string_view path);
// The path unchanged if it has an extension, else path + "." + ext; "" stays "".
std::string DefaultExtension(std::string_view path, std::string_view ext);
// The path up to and including its dot + ext, or path + "." + ext; "" stays "".
std::string ChangeExtension(std::string_view path, std::string_view ext);
// Up to three characters after the dot, or "".
std::string Extension(std::string_view path);
// The part after the last separator.
std::string FileNamePart(std::string_view path);
// The file name without its extension.
std::string BaseName(std::string_view path);
// The part before the last separator: a "\" or "/" there is dropped (except
// the root "/" itself), a ":" kept; a path of one character gives itself;
// a bare name gives "".
std::string DirectoryPart(std::string_view path);
// The directory with "/" added unless it ends with a separator (or is "").
std::string AddSeparator(std::string_view dir);

// ---- Strings ----
bool CharInSet(char c, std::string_view set);
int IndexOfChar(std::string_view s, char c);
int IndexOfSubstring(std::string_view s, std::string_view sub);
// Insert before `pos` (clamped to the end).
std::string InsertChar(std::string_view s, char c, size_t pos);
std::string DeleteChars(std::string_view s, size_t pos, size_t count);
std::string CopySubstring(std::string_view s, size_t start, size_t count);
// Padded on the right with `fill` to `length` bytes (longer strings unchanged).
std::string PadRight(std::string_view s, size_t length, char fill = ' ');
// Without the trailing characters whose code is 32 or less.
std::string TrimTrailing(std::string_view s);
// Without leading and trailing characters whose code is 32 or less.
std::string Trim(std::string_view s);
std::string RemoveChars(std::string_view s, std::string_view set);
// Words are runs of characters not in `delimiters`; n counts from 1.
// Position of word n or -1; the word or "".
int WordPosition(int n, std::string_view s, std::string_view delimiters);
std::string ExtractWord(int n, std::string_view s, std::string_view delimiters);
// Upper case of one byte: ASCII letters; other bytes unchanged.
char UpperCaseChar(char c);
// Upper case of a UTF-8 text by Unicode rules.
std::string UpperCase(std::string_view s);
// Compares ignoring the case of a to z only (entry keys).
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// ---- Numbers ----
std::string IntToText(int32_t value);
// "1,234,567" for values of 0 or more; negative values as IntToText.
std::string IntToTextWithSeparators(int32_t value);
// The same for 64-bit values (file sizes).
std::string Int64ToTextWithSeparators(int64_t value);
// Reads a decimal (optional sign) or "0x" hexadecimal 32-bit value, leading
// and trailing blanks allowed. Texts longer than 255 characters fail with
// value -1. On a syntax error (or overflow) the value is the position of the
// offending character (from 0) and the result false.
bool TextToInt(std::string_view text, int32_t &value);

// ---- Character sets ----
bool IsValidUtf8(std::string_view s);
// Bytes of Windows-1252 as UTF-8.
std::string Windows1252ToUtf8(std::string_view s);
// The text itself when it is valid UTF-8, else read as Windows-1252.
std::string TextFromBytes(std::string_view s);

}  // namespace zev

#endif  // ZEV_SUPPORT_TEXT_ROUTINES_H
