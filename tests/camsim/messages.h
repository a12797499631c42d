// The messages the tests of the camsim executable send most, to camera 1.
#ifndef CAMSIM_TESTS_MESSAGES_H
#define CAMSIM_TESTS_MESSAGES_H

#include "frames.h"
#include "wire.h"

namespace camsimtest::messages {

using frames::manualFocus;
using frames::modeInquiry; // 90 50 02 FF auto, 03 manual
using frames::versionInquiry;
inline const Bytes ifClear = {0x81, 0x01, 0x00, 0x01, 0xFF}; // 90 50 FF
// Completes at once, with speeds that any camera takes.
inline const Bytes panTiltStop = {0x81, 0x01, 0x06, 0x01, 0x01, 0x01, 0x03, 0x03, 0xFF};

} // namespace camsimtest::messages

#endif
