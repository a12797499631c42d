/*
 * Holds the host-facing texts as constants, which get external linkage only through the included
 * header's extern declarations.
 */
#include "driver/descriptors.h"

namespace kovax {

const char *const modelList[2] = {"Rvision FCB-EX780S", nullptr};

const char capabilitiesText[] =
    "<caps>"
    "<presetRange>1-6</presetRange>"
    "<supports ptz='1' iris='manual'/>"
    "<parameter name='address'>0</parameter>"
    "<interface><type>RS232</type><settings>9600,8N1</settings></interface>"
    "<timerInterval>200</timerInterval>"
    "</caps>";

// 219 characters plus the terminating NUL; an edit that changes the length must change this count.
static_assert(sizeof capabilitiesText == 219 + 1);

} // namespace kovax
