/*
 * Holds the reference as data: groups of named steps, each with a message in hex text and the
 * replies it must get. Small builders fill in a Step, so that a table line states only what is
 * particular to it, and referenceGroups gathers the groups in one list. The steps of a group are
 * sent in order to the same camsim, so many of them read back what an earlier one set or rely on a
 * mode it chose; moving a step can change what a later one should expect.
 */
#include "reference_table.h"

#include <utility>

namespace camsimtest {
namespace {

// The fields are filled by position: name, message, expect, dataBytes, replies, travels. A command
// wants an ACK and then a completion on the same socket, both within the short wait, so it suits
// messages that complete without a movement to wait for.
Step command(std::string name, std::string message) {
    return {std::move(name), std::move(message), Expect::done, 0, {}, false};
}

// Differs from command only in the last field, which gives the completion the long wait. An
// inquiry placed after such a step is sent once the completion is in, and so can expect the final
// position.
Step travel(std::string name, std::string message) {
    return {std::move(name), std::move(message), Expect::done, 0, {}, true};
}

// Wants an ACK first and then the error 41 on the socket of that ACK, as in "90 41 FF" and "90 61
// 41 FF". An error sent at once, without an ACK, fails the step.
Step refused(std::string name, std::string message) {
    return {std::move(name), std::move(message), Expect::refused, 0, {}, false};
}

// The list of replies stays empty, and that is what makes runStep check only the frame and the
// number of data bytes. Count without 90, 50 and FF: a reply "90 50 02 FF" has 1 data byte.
Step inquiry(std::string name, std::string message, std::size_t dataBytes) {
    return {std::move(name), std::move(message), Expect::answer, dataBytes, {}, false};
}

// An inquiry whose answer is known: "90 50 ... FF" in full.
Step reads(std::string name, std::string message, std::string answer) {
    // Each byte takes two digits and a blank, except that the last has no blank: "90 50 02 FF" has
    // 11 characters, (11 + 1) / 3 gives 4 bytes, and taking off 90, 50 and FF leaves 1. The answer
    // needs at least these three bytes, or the unsigned subtraction below would wrap. The length
    // is taken here because the answer is moved away in the next statement.
    const std::size_t bytes = (answer.size() + 1) / 3;
    return {std::move(name), std::move(message), Expect::answer, bytes - 3, {std::move(answer)}, false};
}

// For messages answered without the usual ACK. The texts must match in full and come in the order
// given, each with a wait of its own.
Step replies(std::string name, std::string message, std::vector<std::string> answers) {
    return {std::move(name), std::move(message), Expect::replies, 0, std::move(answers), false};
}

// Zoom and focus: the drives in each form, the direct positions (read
// back once they arrived), the focus modes and the limits.
StepGroup lens() {
    // Positions travel as one hex digit per byte: 01 00 00 00 is 1000 and 00 08 00 00 is 0800. The
    // combined command holds zoom first and focus second, here 0800 and 1800, and each is read
    // back by its own inquiry. Every drive is followed by a stop, so no drive is still running
    // when a direct position is sent. Focus goes to manual before the focus drives. The two
    // toggles at the end depend on the focus auto before them: from auto (02) the first must give
    // manual (03) and the second auto again.
    return {"Lens",
            {
                command("zoom tele", "81 01 04 07 02 FF"),
                command("zoom stop", "81 01 04 07 00 FF"),
                command("zoom wide", "81 01 04 07 03 FF"),
                command("zoom stop", "81 01 04 07 00 FF"),
                command("zoom tele variable, slowest", "81 01 04 07 20 FF"),
                command("zoom tele variable, fastest", "81 01 04 07 27 FF"),
                command("zoom stop", "81 01 04 07 00 FF"),
                command("zoom wide variable, fastest", "81 01 04 07 37 FF"),
                command("zoom wide variable, slowest", "81 01 04 07 30 FF"),
                command("zoom stop", "81 01 04 07 00 FF"),
                travel("zoom direct 1000", "81 01 04 47 01 00 00 00 FF"),
                reads("zoom position after zoom direct", "81 09 04 47 FF", "90 50 01 00 00 00 FF"),
                command("digital zoom on", "81 01 04 06 02 FF"),
                reads("digital zoom mode on", "81 09 04 06 FF", "90 50 02 FF"),
                command("digital zoom off", "81 01 04 06 03 FF"),
                reads("digital zoom mode off", "81 09 04 06 FF", "90 50 03 FF"),
                command("focus manual", "81 01 04 38 03 FF"),
                reads("focus mode manual", "81 09 04 38 FF", "90 50 03 FF"),
                command("focus far", "81 01 04 08 02 FF"),
                command("focus stop", "81 01 04 08 00 FF"),
                command("focus near", "81 01 04 08 03 FF"),
                command("focus stop", "81 01 04 08 00 FF"),
                command("focus far variable", "81 01 04 08 25 FF"),
                command("focus stop", "81 01 04 08 00 FF"),
                command("focus near variable", "81 01 04 08 35 FF"),
                command("focus stop", "81 01 04 08 00 FF"),
                travel("focus direct 2000", "81 01 04 48 02 00 00 00 FF"),
                reads("focus position after focus direct", "81 09 04 48 FF", "90 50 02 00 00 00 FF"),
                travel("zoom and focus direct", "81 01 04 47 00 08 00 00 01 08 00 00 FF"),
                reads("zoom position after zoom and focus direct", "81 09 04 47 FF", "90 50 00 08 00 00 FF"),
                reads("focus position after zoom and focus direct", "81 09 04 48 FF", "90 50 01 08 00 00 FF"),
                command("one-push focus trigger", "81 01 04 18 01 FF"),
                travel("focus to infinity", "81 01 04 18 02 FF"),
                command("focus near limit", "81 01 04 28 04 00 00 00 FF"),
                reads("focus near limit", "81 09 04 28 FF", "90 50 04 00 00 00 FF"),
                command("AF sensitivity low", "81 01 04 58 03 FF"),
                reads("AF sensitivity low", "81 09 04 58 FF", "90 50 03 FF"),
                command("AF sensitivity normal", "81 01 04 58 02 FF"),
                command("focus auto", "81 01 04 38 02 FF"),
                reads("focus mode auto", "81 09 04 38 FF", "90 50 02 FF"),
                command("focus toggle", "81 01 04 38 10 FF"),
                reads("focus mode toggled to manual", "81 09 04 38 FF", "90 50 03 FF"),
                command("focus toggle", "81 01 04 38 10 FF"),
                reads("focus mode toggled to auto", "81 09 04 38 FF", "90 50 02 FF"),
            }};
}

// White balance and exposure, each value command in the mode that uses
// it, and the direct values read back.
StepGroup colourAndExposure() {
    // The mode commands have to stay ahead of the values they serve: white balance 05 before the R
    // and B gains, then AE 0A for the shutter, 0B for the iris, 03 for the gain and 0D for bright.
    // Reset, up and down come before the direct command, so the value read back does not depend on
    // a default or on the size of a step. For the R gain the direct value 00 00 04 00, 0040 in
    // hex, is what the inquiry must return. The one-push trigger likewise follows the one-push
    // mode.
    return {"ColourAndExposure",
            {
                command("white balance auto", "81 01 04 35 00 FF"),
                command("white balance indoor", "81 01 04 35 01 FF"),
                command("white balance outdoor", "81 01 04 35 02 FF"),
                command("white balance auto tracing", "81 01 04 35 04 FF"),
                command("white balance one-push", "81 01 04 35 03 FF"),
                command("white balance one-push trigger", "81 01 04 10 05 FF"),
                reads("white balance mode one-push", "81 09 04 35 FF", "90 50 03 FF"),
                command("white balance manual", "81 01 04 35 05 FF"),
                reads("white balance mode manual", "81 09 04 35 FF", "90 50 05 FF"),
                command("R gain reset", "81 01 04 03 00 FF"),
                command("R gain up", "81 01 04 03 02 FF"),
                command("R gain down", "81 01 04 03 03 FF"),
                command("R gain direct", "81 01 04 43 00 00 04 00 FF"),
                reads("R gain", "81 09 04 43 FF", "90 50 00 00 04 00 FF"),
                command("B gain reset", "81 01 04 04 00 FF"),
                command("B gain up", "81 01 04 04 02 FF"),
                command("B gain down", "81 01 04 04 03 FF"),
                command("B gain direct", "81 01 04 44 00 00 08 00 FF"),
                reads("B gain", "81 09 04 44 FF", "90 50 00 00 08 00 FF"),
                command("AE full auto", "81 01 04 39 00 FF"),
                command("exposure compensation on", "81 01 04 3E 02 FF"),
                reads("exposure compensation on", "81 09 04 3E FF", "90 50 02 FF"),
                command("exposure compensation reset", "81 01 04 0E 00 FF"),
                command("exposure compensation up", "81 01 04 0E 02 FF"),
                command("exposure compensation down", "81 01 04 0E 03 FF"),
                command("exposure compensation direct", "81 01 04 4E 00 00 00 07 FF"),
                reads("exposure compensation position", "81 09 04 4E FF", "90 50 00 00 00 07 FF"),
                command("exposure compensation off", "81 01 04 3E 03 FF"),
                command("backlight on", "81 01 04 33 02 FF"),
                reads("backlight on", "81 09 04 33 FF", "90 50 02 FF"),
                command("backlight off", "81 01 04 33 03 FF"),
                command("slow shutter manual", "81 01 04 5A 03 FF"),
                reads("slow shutter manual", "81 09 04 5A FF", "90 50 03 FF"),
                command("slow shutter auto", "81 01 04 5A 02 FF"),
                command("AE shutter priority", "81 01 04 39 0A FF"),
                reads("AE mode shutter priority", "81 09 04 39 FF", "90 50 0A FF"),
                command("shutter reset", "81 01 04 0A 00 FF"),
                command("shutter up", "81 01 04 0A 02 FF"),
                command("shutter down", "81 01 04 0A 03 FF"),
                command("shutter direct", "81 01 04 4A 00 00 00 05 FF"),
                reads("shutter position", "81 09 04 4A FF", "90 50 00 00 00 05 FF"),
                command("AE iris priority", "81 01 04 39 0B FF"),
                reads("AE mode iris priority", "81 09 04 39 FF", "90 50 0B FF"),
                command("iris reset", "81 01 04 0B 00 FF"),
                command("iris up", "81 01 04 0B 02 FF"),
                command("iris down", "81 01 04 0B 03 FF"),
                command("iris direct", "81 01 04 4B 00 00 00 08 FF"),
                reads("iris position", "81 09 04 4B FF", "90 50 00 00 00 08 FF"),
                command("AE manual", "81 01 04 39 03 FF"),
                reads("AE mode manual", "81 09 04 39 FF", "90 50 03 FF"),
                command("gain reset", "81 01 04 0C 00 FF"),
                command("gain up", "81 01 04 0C 02 FF"),
                command("gain down", "81 01 04 0C 03 FF"),
                command("gain direct", "81 01 04 4C 00 00 00 04 FF"),
                reads("gain position", "81 09 04 4C FF", "90 50 00 00 00 04 FF"),
                command("AE bright", "81 01 04 39 0D FF"),
                reads("AE mode bright", "81 09 04 39 FF", "90 50 0D FF"),
                command("bright reset", "81 01 04 0D 00 FF"),
                command("bright up", "81 01 04 0D 02 FF"),
                command("bright down", "81 01 04 0D 03 FF"),
                command("bright direct", "81 01 04 4D 00 00 00 0A FF"),
                reads("bright position", "81 09 04 4D FF", "90 50 00 00 00 0A FF"),
                command("AE full auto again", "81 01 04 39 00 FF"),
                command("aperture reset", "81 01 04 02 00 FF"),
                command("aperture up", "81 01 04 02 02 FF"),
                command("aperture down", "81 01 04 02 03 FF"),
                command("aperture direct", "81 01 04 42 00 00 00 02 FF"),
                reads("aperture", "81 09 04 42 FF", "90 50 00 00 00 02 FF"),
            }};
}

// The picture and the camera's own settings: effects, mirror, freeze,
// wide mode, IR cut filter, memories, keylock, camera ID, datascreen.
StepGroup picture() {
    // The byte for off is not the same everywhere: mirror, freeze and datascreen use 03, while
    // picture effect, wide mode and keylock use 00. Memory 1 is set before it is recalled, and the
    // inquiry for the last recalled memory comes after the recall and before the reset. The recall
    // is a travelling step, since a stored position may have to be reached. The datascreen toggle
    // starts from off, so it must read back as on; without the off before it the expected 02 would
    // be wrong.
    return {"Picture",
            {
                command("picture effect negative", "81 01 04 63 02 FF"),
                reads("picture effect negative", "81 09 04 63 FF", "90 50 02 FF"),
                command("picture effect black and white", "81 01 04 63 04 FF"),
                reads("picture effect black and white", "81 09 04 63 FF", "90 50 04 FF"),
                command("picture effect off", "81 01 04 63 00 FF"),
                command("mirror on", "81 01 04 61 02 FF"),
                reads("mirror on", "81 09 04 61 FF", "90 50 02 FF"),
                command("mirror off", "81 01 04 61 03 FF"),
                reads("mirror off", "81 09 04 61 FF", "90 50 03 FF"),
                command("freeze on", "81 01 04 62 02 FF"),
                reads("freeze on", "81 09 04 62 FF", "90 50 02 FF"),
                command("freeze off", "81 01 04 62 03 FF"),
                command("wide mode cinema", "81 01 04 60 01 FF"),
                command("wide mode full", "81 01 04 60 02 FF"),
                reads("wide mode full", "81 09 04 60 FF", "90 50 02 FF"),
                command("wide mode off", "81 01 04 60 00 FF"),
                command("IR cut filter removed", "81 01 04 01 02 FF"),
                reads("IR cut filter removed", "81 09 04 01 FF", "90 50 02 FF"),
                command("IR cut filter in", "81 01 04 01 03 FF"),
                command("memory set 1", "81 01 04 3F 01 01 FF"),
                travel("memory recall 1", "81 01 04 3F 02 01 FF"),
                reads("memory last recalled", "81 09 04 3F FF", "90 50 01 FF"),
                command("memory reset 1", "81 01 04 3F 00 01 FF"),
                command("keylock on", "81 01 04 17 02 FF"),
                reads("keylock on", "81 09 04 17 FF", "90 50 02 FF"),
                command("keylock off", "81 01 04 17 00 FF"),
                reads("keylock off", "81 09 04 17 FF", "90 50 00 FF"),
                command("camera ID write", "81 01 04 22 00 00 01 02 FF"),
                reads("camera ID", "81 09 04 22 FF", "90 50 00 00 01 02 FF"),
                command("datascreen on", "81 01 06 06 02 FF"),
                reads("datascreen on", "81 09 06 06 FF", "90 50 02 FF"),
                command("datascreen off", "81 01 06 06 03 FF"),
                command("datascreen toggle", "81 01 06 06 10 FF"),
                reads("datascreen toggled on", "81 09 06 06 FF", "90 50 02 FF"),
                command("datascreen off again", "81 01 06 06 03 FF"),
            }};
}

// The head: every drive direction, the common stop, a pan with tilt speed
// 00, the positions (read back on arrival), home, reset and the limits.
StepGroup panTilt() {
    // A drive gives pan speed, tilt speed, pan direction and tilt direction, with 03 as stop for
    // either axis. The absolute target 00 00 01 00 is 0010 in hex, or 16; the relative 0F 0F 0F 08
    // is FFF8, or -8, so both axes must then read 8. The short drive after home takes the head off
    // zero, so the zeros read after reset are not just those left by home. The limits come last,
    // where they cannot cut a movement short: 0700 and 0300 up-right, F900 and FD00, their
    // negatives, down-left.
    return {"PanTilt",
            {
                command("pan left", "81 01 06 01 18 14 01 03 FF"),
                command("common stop", "81 01 06 01 00 00 03 03 FF"),
                command("pan right", "81 01 06 01 18 14 02 03 FF"),
                command("tilt up", "81 01 06 01 18 14 03 01 FF"),
                command("tilt down", "81 01 06 01 18 14 03 02 FF"),
                command("up-left", "81 01 06 01 18 14 01 01 FF"),
                command("up-right", "81 01 06 01 18 14 02 01 FF"),
                command("down-left", "81 01 06 01 18 14 01 02 FF"),
                command("down-right", "81 01 06 01 18 14 02 02 FF"),
                command("common stop", "81 01 06 01 00 00 03 03 FF"),
                command("pan right with tilt speed 00", "81 01 06 01 10 00 02 03 FF"),
                command("stop with the speeds kept", "81 01 06 01 10 10 03 03 FF"),
                travel("absolute position", "81 01 06 02 18 14 00 00 01 00 00 00 01 00 FF"),
                reads("pan/tilt position after absolute", "81 09 06 12 FF", "90 50 00 00 01 00 00 00 01 00 FF"),
                travel("relative position", "81 01 06 03 18 14 0F 0F 0F 08 0F 0F 0F 08 FF"),
                reads("pan/tilt position after relative", "81 09 06 12 FF", "90 50 00 00 00 08 00 00 00 08 FF"),
                travel("home", "81 01 06 04 FF"),
                reads("pan/tilt position at home", "81 09 06 12 FF", "90 50 00 00 00 00 00 00 00 00 FF"),
                command("pan right", "81 01 06 01 18 14 02 03 FF"),
                command("common stop", "81 01 06 01 00 00 03 03 FF"),
                travel("reset", "81 01 06 05 FF"),
                reads("pan/tilt position after reset", "81 09 06 12 FF", "90 50 00 00 00 00 00 00 00 00 FF"),
                command("limit set up-right", "81 01 06 07 00 01 00 07 00 00 00 03 00 00 FF"),
                command("limit set down-left", "81 01 06 07 00 00 0F 09 00 00 0F 0D 00 00 FF"),
                command("limit clear up-right", "81 01 06 07 01 01 07 0F 0F 0F 07 0F 0F 0F FF"),
                command("limit clear down-left", "81 01 06 07 01 00 07 0F 0F 0F 07 0F 0F 0F FF"),
            }};
}

// The messages that are neither commands nor inquiries of a camera's.
StepGroup interface() {
    // IF_Clear to one camera gets a completion without a socket number, while the broadcast form
    // comes back unchanged. Address Set goes out with 01 and returns with 02, the address for the
    // next device in the chain. A cancel names its socket in the low digit, and the error 05 for
    // an empty socket repeats it: 21 gives 61, 22 gives 62. The cancels need both sockets free, so
    // they stand before the only command. That one shows that ordinary messages still work
    // afterwards.
    return {"Interface",
            {
                replies("IF_Clear to camera 1", "81 01 00 01 FF", {"90 50 FF"}),
                replies("IF_Clear to every camera", "88 01 00 01 FF", {"88 01 00 01 FF"}),
                replies("Address Set", "88 30 01 FF", {"88 30 02 FF"}),
                replies("cancel of empty socket 1", "81 21 FF", {"90 61 05 FF"}),
                replies("cancel of empty socket 2", "81 22 FF", {"90 62 05 FF"}),
                command("a command after them", "81 01 04 07 00 FF"),
            }};
}

// Every inquiry, answered with as many bytes as the reference gives.
StepGroup inquiries() {
    // No command comes before these, so they meet the state camsim starts in. Only the power and
    // the pan/tilt position are compared in full, as on (02) and as zero on both axes; the others
    // may hold any value of the right length. Single settings take 1 byte, positions 4, one per
    // hex digit, and the pan/tilt position 8 for its two axes. The 7 bytes of the version make a
    // reply of 10.
    return {"Inquiries",
            {
                inquiry("version", "81 09 00 02 FF", 7),
                reads("power", "81 09 04 00 FF", "90 50 02 FF"),
                inquiry("digital zoom mode", "81 09 04 06 FF", 1),
                inquiry("zoom position", "81 09 04 47 FF", 4),
                inquiry("focus mode", "81 09 04 38 FF", 1),
                inquiry("focus position", "81 09 04 48 FF", 4),
                inquiry("focus near limit", "81 09 04 28 FF", 4),
                inquiry("AF sensitivity", "81 09 04 58 FF", 1),
                inquiry("white balance mode", "81 09 04 35 FF", 1),
                inquiry("R gain", "81 09 04 43 FF", 4),
                inquiry("B gain", "81 09 04 44 FF", 4),
                inquiry("AE mode", "81 09 04 39 FF", 1),
                inquiry("slow shutter", "81 09 04 5A FF", 1),
                inquiry("shutter position", "81 09 04 4A FF", 4),
                inquiry("iris position", "81 09 04 4B FF", 4),
                inquiry("gain position", "81 09 04 4C FF", 4),
                inquiry("bright position", "81 09 04 4D FF", 4),
                inquiry("exposure compensation mode", "81 09 04 3E FF", 1),
                inquiry("exposure compensation position", "81 09 04 4E FF", 4),
                inquiry("backlight", "81 09 04 33 FF", 1),
                inquiry("aperture", "81 09 04 42 FF", 4),
                inquiry("picture effect", "81 09 04 63 FF", 1),
                inquiry("mirror", "81 09 04 61 FF", 1),
                inquiry("freeze", "81 09 04 62 FF", 1),
                inquiry("wide mode", "81 09 04 60 FF", 1),
                inquiry("IR cut filter", "81 09 04 01 FF", 1),
                inquiry("memory", "81 09 04 3F FF", 1),
                inquiry("keylock", "81 09 04 17 FF", 1),
                inquiry("camera ID", "81 09 04 22 FF", 4),
                inquiry("datascreen", "81 09 06 06 FF", 1),
                inquiry("video system", "81 09 06 23 FF", 1),
                inquiry("pan/tilt mode", "81 09 06 10 FF", 2),
                inquiry("pan/tilt maximum speed", "81 09 06 11 FF", 2),
                reads("pan/tilt position", "81 09 06 12 FF", "90 50 00 00 00 00 00 00 00 00 FF"),
            }};
}

// Standby and back: commands in standby are not executable, power on is.
StepGroup power() {
    // The order is the test itself. Power off has to complete before the inquiry, which is still
    // answered in standby, with 03. The refused zoom then wants its ACK and the error 41, and the
    // closing zoom stop shows that commands complete again once power is back. Both power steps
    // have the long wait for their completion.
    return {"Power",
            {
                travel("power off", "81 01 04 00 03 FF"),
                reads("power in standby", "81 09 04 00 FF", "90 50 03 FF"),
                refused("zoom tele in standby", "81 01 04 07 02 FF"),
                travel("power on", "81 01 04 00 02 FF"),
                reads("power on", "81 09 04 00 FF", "90 50 02 FF"),
                command("a command once on again", "81 01 04 07 00 FF"),
            }};
}

} // namespace

// The test parameters are indexes into this list, so a group runs only if it is entered here. Its
// size is also read when the tests are registered.
const std::vector<StepGroup> &referenceGroups() {
    // Built on the first call and kept until the program ends. The reference returned therefore
    // stays valid, and the list is ready even for a caller that runs during the start-up of
    // another source file.
    static const std::vector<StepGroup> groups = {lens(),      colourAndExposure(), picture(), panTilt(),
                                                  interface(), inquiries(),         power()};
    return groups;
}

} // namespace camsimtest
