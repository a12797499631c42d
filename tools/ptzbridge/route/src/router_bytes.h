// What the router's files share: the bytes of a span as the vector that an
// event or an outbox holds.
#ifndef PTZBRIDGE_ROUTE_ROUTER_BYTES_H
#define PTZBRIDGE_ROUTE_ROUTER_BYTES_H

#include <cstdint>
#include <span>
#include <vector>

namespace ptzbridge::route {

inline std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

} // namespace ptzbridge::route

#endif
