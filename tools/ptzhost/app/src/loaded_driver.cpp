/*
 * Loads the driver library, then its models, then its capabilities, stopping at the first failure
 * with error set. parameterTexts() needs the capabilities for the address it falls back on.
 */
#include "loaded_driver.h"

#include <cstring>

namespace ptzhost {
namespace {

// Bounds on what is read from the driver, in case its list lacks the closing null or a name its
// terminator.
constexpr std::size_t mostModels = 64;
constexpr std::size_t longestModelName = 256;

bool readModels(const DriverApi &api, std::vector<std::string> &models, std::string &error) {
    const char *const *list = api.getModelList();
    for (std::size_t i = 0; list != nullptr && i < mostModels && list[i] != nullptr; ++i) {
        models.emplace_back(list[i], strnlen(list[i], longestModelName));
    }
    if (models.empty()) {
        error = "the driver lists no camera model";
        return false;
    }
    return true;
}

} // namespace

bool loadDriver(const std::string &path, LoadedDriver &driver, std::string &error) {
    driver.path = path;
    if (!driver.library.load(path, error) || !readModels(driver.library.api(), driver.models, error)) {
        return false;
    }
    driver.capsText = driver.library.api().getCapabilities();
    return parseCapabilities(driver.capsText, driver.caps, error);
}

namespace {

std::string addressParameter(const std::string &address) {
    return std::string("<parameter name='address'>").append(address).append("</parameter>");
}

} // namespace

// Three cameras get addresses 0, 1 and 2, whatever params and address say. A single camera takes
// params unchanged if given, else the chosen address, else the one the capabilities offer.
std::vector<std::optional<std::string>> parameterTexts(const Options &o, const Capabilities &caps) {
    if (o.cameras > 1) {
        std::vector<std::optional<std::string>> texts;
        for (int k = 1; k <= o.cameras; ++k) {
            texts.emplace_back(addressParameter(std::to_string(k - 1)));
        }
        return texts;
    }
    if (o.params) {
        return {o.params};
    }
    return {addressParameter(o.address ? std::to_string(*o.address) : caps.addressOffered)};
}

} // namespace ptzhost
