#include "cli/output_files.h"

#include <vector>

#include "file_identity.h"
#include "link/open_link.h"

namespace ptzhost {
namespace {

struct Input {
    std::string what; // as the message names it
    std::optional<FileIdentity> identity;
};

std::vector<Input> inputsOf(const Options &o, const std::string &driverPath) {
    std::vector<Input> inputs;
    if (!o.script.empty()) {
        inputs.push_back(o.script == "-" ? Input{"the script on standard input", standardInputIdentity()}
                                         : Input{"the script '" + o.script + "'", fileIdentity(o.script)});
    }
    inputs.push_back({"the driver '" + driverPath + "'", fileIdentity(driverPath)});
    PortSpec spec;
    std::string error;
    if (!o.port.empty() && parsePortSpec(o.port, spec, error) && spec.kind == PortKind::serial) {
        inputs.push_back({"the --port device '" + o.port + "'", deviceIdentity(o.port)});
    }
    return inputs;
}

} // namespace

std::optional<std::string> outputOverInput(const Options &o, const std::string &driverPath) {
    if (o.timeline.empty()) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> output = fileIdentity(o.timeline);
    if (!output) {
        return std::nullopt; // a new file: it is none of the inputs
    }
    for (const Input &input : inputsOf(o, driverPath)) {
        if (input.identity == output) {
            return "--timeline '" + o.timeline + "' is the same file as " + input.what +
                   ": an output never overwrites an input";
        }
    }
    return std::nullopt;
}

} // namespace ptzhost
