/*
 * Forwards one command string to the media layer, copies the reply out even when the command
 * fails, and tells the user about a failure before returning false.
 */
#include "mci_send.h"

#include <zev/mci/mci.h>
#include <zev/support/ui_seam.h>

namespace zev {

bool SendChecked(const std::string &command, std::string *reply, uint32_t &error) {
  std::string answer;
  error = mci::SendString(command, answer);
  if (reply != nullptr)
    *reply = answer;
  if (error == mci::kOk)
    return true;
  AppMessageBox(command, " MCI command causing error:", ZEV_MB_ICONEXCLAMATION);
  const std::string text = mci::GetErrorString(error);
  AppMessageBox(text.empty() ? "UNKNOWN" : text, " MCI error:", ZEV_MB_ICONINFORMATION);
  return false;
}

}  // namespace zev
