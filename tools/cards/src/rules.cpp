// The report cards' rules, as camera makers document them: each with its
// severity, what breaks it, why a camera cares, its source and one line of
// advice. camsim's README lists them.
#include "cards/rules.h"

#include <iterator>

namespace cards {
namespace {

// Short names for the severity column of the table below. A breach counts as a broken rule in the
// summary and under rules_broken and times_broken in the JSON, so giving a row this severity
// changes those totals as well as the word printed beside the rule.
constexpr auto breach = Severity::breach;
// Rows with this severity are totalled apart from breaches: the summary lists them after "advice
// on", and the JSON under advice_rules and advice_times. Card::broken() looks at them when it is
// asked with Severity::advice. The same word also names the last text of a row, the line of
// advice, which breaches have too; the two are not connected.
constexpr auto advice = Severity::advice;

// A row's place is its rule's enum value, because ruleInfo() indexes the table with it: a new rule
// goes to the same place here and in the enum. The row order is also the order in which rules
// appear in the text card and in the JSON. Names reach both outputs, so renaming one changes what
// readers of the JSON see, and a name should stay under 24 characters or it runs into the count
// column of the text card; "refused-not-sent-again", with 22, still leaves two blanks. The last
// text is printed after "fix: ".
constexpr RuleInfo ruleTable[] = {
    {Rule::beforeAck, "before-ack", breach,
     "a message sent to a camera before the controller's previous message to it got its first answer (ACK, "
     "error, or the inquiry's answer)",
     "a camera takes the next message only once it has answered the last: on a serial line the second is "
     "lost or garbles the first, and a controller that matches answers in order falls out of step",
     "makers' manuals: when sending commands continuously, wait until the ACK or error of the first command "
     "has come back, then send the next",
     "wait for each message's ACK, error or answer (or a timeout) before the next message to that camera"},
    {Rule::bufferFull, "buffer-full", advice,
     "a command refused with z0 60 03 FF (command buffer full): both of the camera's sockets held commands "
     "still under way",
     "a camera carries out two commands at once at most; the third is not carried out until the controller "
     "sends it again",
     "block-camera and PTZ-camera command lists: two command sockets; a third command while both execute "
     "gets z0 60 03 FF, flow control the controller is meant to handle",
     "wait for a completion before a third command, or send the refused command again once one comes"},
    {Rule::refusedNotResent, "refused-not-sent-again", breach,
     "a command refused with z0 60 03 FF that the controller did not send again before it sent another "
     "command of the same kind to that camera, or before it left",
     "the refused command was never carried out: the camera does what the controller believes it did not ask "
     "for, or misses what it believes it asked for",
     "block-camera and PTZ-camera command lists: a command answered buffer full is not carried out",
     "on z0 60 03 FF keep the command and send it again after the next completion from that camera"},
    {Rule::unknownMessage, "unknown-message", breach,
     "a message no catalogue row matches: an unknown command or inquiry, no command or inquiry category, an "
     "FF inside, fewer than 3 bytes, a header that is no controller's",
     "a camera answers a syntax error and does nothing: the controller speaks another camera's dialect, or "
     "its framing is off",
     "camera command lists: a message that is not in the list is answered with the syntax error y0 60 02 FF",
     "send only messages of the camera's command list, each framed 8x ... FF"},
    {Rule::wrongLength, "wrong-length", breach, "a known command or inquiry with the wrong number of bytes",
     "a camera answers a syntax error and does nothing; the bytes around it are often a framing fault",
     "camera command lists: each command and inquiry has its fixed bytes; any other length is a syntax error",
     "write each message with exactly the bytes its row of the command list has"},
    {Rule::badParameter, "bad-parameter", breach,
     "a known command with a parameter out of its range (a speed, a mode, a position nibble)",
     "a camera answers a syntax error, or takes a value it was never meant to",
     "camera command lists: each parameter has the range its row gives; a value outside it is a syntax error",
     "keep every parameter within the range the command list gives, one nibble to a byte where it says 0p"},
    {Rule::tooLong, "too-long", breach, "a message over 16 bytes before its FF",
     "a camera's buffer holds 16 bytes: it answers a message length error, and what follows may be read as "
     "a message of its own",
     "camera command lists: a message is at most 16 bytes; a longer one is answered y0 60 01 FF",
     "end every message with FF within 16 bytes"},
    {Rule::standbyCommand, "standby-command", breach,
     "a command other than power sent while the camera is in standby",
     "a camera in standby answers not executable to everything but power: the controller does not know the "
     "camera's power",
     "camera command lists: in standby, commands other than power are answered not executable (z0 6y 41 FF)",
     "ask the power inquiry (8x 09 04 00 FF) and power the camera on before sending it commands"},
    {Rule::cancelEmpty, "cancel-empty", breach, "a cancel (8x 2z FF) of a socket that held no command (z0 6z 05 FF)",
     "the controller has lost track of its sockets: the command it meant to cancel has ended, or never had "
     "that socket",
     "camera command lists: a cancel of a socket with no command is answered no socket (z0 6z 05 FF)",
     "cancel only the socket named by the ACK of a command that has not completed yet"},
    {Rule::driveLeftRunning, "drive-left-running", breach,
     "a pan/tilt, zoom or focus drive the controller started still running when it disconnected, when camsim "
     "or ptzbridge stopped, or (camsim) --idle-after seconds after its last message",
     "a drive goes on until a stop: a real camera pans into its limit or zooms on with nobody watching",
     "PTZ-camera command lists: a drive goes on until a stop command (8x 01 06 01 .. .. 03 03 FF, zoom and "
     "focus stop)",
     "send the stop of every drive started before disconnecting or going quiet"},
    {Rule::sequenceOrder, "sequence-order", breach,
     "VISCA over IP: a sequence number that jumps or goes back from the sender's previous one (the same "
     "number sent again is a re-send; a reset starts afresh)",
     "cameras that check the order refuse the message with 0F 01 and do not carry it out",
     "IP PTZ-camera command lists and NDI/VISCA PTZ camera manuals: the number counts up by one; any other is "
     "answered 02 01 0F 01; a re-send after a lost ACK keeps its number",
     "count the sequence number up by one for each new message; keep it only for a re-send"},
    {Rule::headerLength, "header-length", breach,
     "VISCA over IP: a header whose payload length does not match the bytes behind it, or a datagram shorter "
     "than a header and one byte",
     "a camera drops the datagram without a word: the controller waits for a timeout",
     "IP PTZ-camera command lists: an 8-byte header (type, length, sequence number) and then the payload of "
     "that length",
     "write the payload's own length in bytes 3 and 4 of the header"},
    {Rule::unknownPayloadType, "unknown-payload-type", breach, "VISCA over IP: a payload type no camera knows",
     "a camera answers 0F 02 (abnormal message type) and does not carry the message out",
     "IP PTZ-camera command lists: six payload types (01 00, 01 10, 01 11, 01 20, 02 00, 02 01); an NDI/VISCA "
     "PTZ camera's manual: any other is answered 0F 02",
     "send commands as 01 00, inquiries as 01 10, device settings as 01 20, RESET as 02 00"},
    {Rule::payloadTypeMismatch, "payload-type-mismatch", breach,
     "VISCA over IP: a command (8x 01 ...) sent with the inquiry's payload type 01 10, or an inquiry "
     "(8x 09 ...) with the command's 01 00",
     "a camera that reads the type answers 0F 02 (abnormal message type) or takes the message for what the "
     "type says",
     "IP PTZ-camera command lists: 01 00 carries a VISCA command, 01 10 a VISCA inquiry",
     "take the payload type from the message: 01 00 for 8x 01 ..., 01 10 for 8x 09 ..."},
    {Rule::broadcastOverIp, "broadcast-over-ip", breach,
     "VISCA over IP: Address Set (88 30 0x FF) or another message to every camera (88 ...)",
     "over IP the camera's address is fixed at 1: it refuses Address Set and broadcasts",
     "an IP PTZ camera's command list: broadcasts and Address Set are not allowed over IP; the camera is "
     "address 1, the controller 0",
     "over IP send to address 1 (81 ...) and leave out Address Set and broadcasts"},
    {Rule::noSuchCamera, "no-such-camera", breach, "a message to an address no camera of the chain has",
     "nobody answers: the controller waits for a timeout; an Address Set may be missing or the address wrong",
     "camera command lists: Address Set numbers the cameras of a chain from 1; a message to another address "
     "reaches nobody",
     "send Address Set first and use the addresses its answer counts (88 30 0w FF: w - 1 cameras)"},
    {Rule::broadcastCommand, "broadcast-command", breach,
     "a command or inquiry sent to every camera (88 ...) other than Address Set and IF_Clear",
     "cameras differ on it: some carry it out, some ignore it, none answers it; camsim does not carry it out, "
     "ptzbridge does not forward it",
     "camera command lists: of broadcasts only Address Set and IF_Clear (88 01 00 01 FF) are listed",
     "send the command to each camera's own address (8x ...)"},
    {Rule::noAddressSet, "no-address-set", advice,
     "on a serial line: the first command or inquiry sent with no Address Set (88 30 01 FF) and IF_Clear "
     "(88 01 00 01 FF) before it",
     "a camera fresh on a chain may have no address, or an address another camera also has; a command left "
     "in a socket from before may still run",
     "block-camera and PTZ-camera command lists: before controlling a chain, send Address Set and IF_Clear "
     "as broadcasts",
     "send 88 30 01 FF, then 88 01 00 01 FF, when the line opens"},
    {Rule::noReset, "no-reset", advice,
     "VISCA over IP: the first message with a header sent with no RESET (02 00, payload 01) before it",
     "a camera that checks the order expects the number it last saw plus one, from this or an earlier "
     "controller: the first message may be refused with 0F 01",
     "IP PTZ-camera command lists: RESET sets the expected sequence number to 0 and is answered 02 01 01",
     "send 02 00 00 01 00 00 00 00 01 and wait for its answer before the first message"},
    {Rule::bareOnHeaderPort, "bare-on-header-port", advice,
     "VISCA over IP: a bare VISCA message (8x ... FF, no header) sent to the port that expects the header",
     "a camera that expects the header drops a bare datagram or reads its bytes as a header; raw VISCA is its "
     "own dialect on other ports",
     "an IP PTZ camera's command list: port 52381 takes the 8-byte header; one maker's cameras take raw "
     "VISCA on TCP 5678 and UDP 1259",
     "put the 8-byte header before each message on port 52381, or send raw VISCA to the raw port"},
    {Rule::fasterThanFrames, "faster-than-frames", advice,
     "an inquiry to a camera less than one video frame (16.7 ms at 59.94 fps) after the last one",
     "a camera takes one VISCA message per video frame: inquiries sent faster queue up or are lost, and "
     "their answers come late",
     "a camera maker's VISCA document: one message per video frame; ACK and completion within 4 frames",
     "ask each camera at most once a frame: poll positions at 30 Hz or less"},
};
// Rule::count serves as the number of rules, so a rule added before it without a row here, or a
// row without a rule, stops the build; with the 21 rows above, count has to be 21. Only the number
// is compared. Two rows that changed places would still build, and ruleInfo() would then give each
// of the two rules the other's name, severity and advice, so the order has to be checked by eye
// when rows are added or moved.
static_assert(std::size(ruleTable) == static_cast<std::size_t>(Rule::count));

} // namespace

// A view of the whole table in row order, without a copy. The table has static storage, so the
// span and references to its rows stay valid for the whole run and may be kept. Card's totals and
// both card outputs loop over this span, so a new row is counted and printed without a change to
// those loops.
std::span<const RuleInfo> rules() noexcept { return ruleTable; }
// Whatever is not a breach reads "advice", so a third severity would need its own branch here. The
// word goes to the text card and, as the "severity" member, to the JSON. Both words have six
// letters, which leaves two blanks in the text card's column of 8. The view points to a string
// literal and does not expire.
std::string_view severityName(Severity severity) noexcept {
    return severity == Severity::breach ? "breach" : "advice";
}
// Looks the row up by position, with no search and no range check. The rule must be one of those
// before Rule::count: count itself would name the row just past the end. beforeAck heads the
// table, so its enum value has to be 0, and bufferFull, in the second row, has to be 1. The
// reference points into the static table, so callers need not copy the row.
const RuleInfo &ruleInfo(Rule rule) noexcept { return ruleTable[static_cast<std::size_t>(rule)]; }

} // namespace cards
