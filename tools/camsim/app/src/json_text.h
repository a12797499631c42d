// The members camsim's records are made of, each with the comma before it;
// strings are written by jsontext::jsonString.
#ifndef CAMSIM_APP_JSON_TEXT_H
#define CAMSIM_APP_JSON_TEXT_H

#include <cstdint>
#include <string>

#include "camsim_app/endpoint.h"

namespace camsim::app {

// ,"key":"text" and ,"key":number
std::string field(const char *key, const std::string &text);
std::string field(const char *key, std::uint64_t number);
// ,"controller":"...", with its port, sequence number and payload type
// when it has them.
std::string controllerFields(const Controller &c);

} // namespace camsim::app

#endif
