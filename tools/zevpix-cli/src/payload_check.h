// Expanding an entry's stored payload the way showing or exporting it does,
// and telling whether it is sound: the LH5 CRC matches, the picture
// decodes to the size its header gives, and the sound and video expand.
// The messages the expanding shows are gathered into the reason instead of
// being printed.
#ifndef ZEVPIX_CLI_PAYLOAD_CHECK_H
#define ZEVPIX_CLI_PAYLOAD_CHECK_H

#include <zev/objects/bitmap_obj.h>

#include <string>

namespace zevcli {

// Expands `entry` (AccuComp). False, with the reason in `problem`, when any
// part of it cannot be expanded or comes out damaged, or (`matchHeader`)
// when the picture's size is not the one its stored header gives.
bool ExpandEntry(zev::TBitmapObj &entry, std::string &problem, bool matchHeader);

// True when `bytes` decode as a picture (a stored JPEG exported as it is).
bool DecodesAsPicture(const uint8_t *bytes, size_t size);

}  // namespace zevcli

#endif  // ZEVPIX_CLI_PAYLOAD_CHECK_H
