// A media command sent with the two message boxes of a failure: the command
// (" MCI command causing error:") and the error's text (" MCI error:").
#ifndef ZEV_OBJECTS_MCI_SEND_H
#define ZEV_OBJECTS_MCI_SEND_H

#include <cstdint>
#include <string>

namespace zev {

// True on success; `error` gets the error number, `reply` the reply.
bool SendChecked(const std::string &command, std::string *reply, uint32_t &error);

}  // namespace zev

#endif  // ZEV_OBJECTS_MCI_SEND_H
