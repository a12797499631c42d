// The ptzhost executable that the process tests run: the one this build made.
#ifndef KOVAX_TESTS_PTZHOST_PTZHOST_TOOL_H
#define KOVAX_TESTS_PTZHOST_PTZHOST_TOOL_H

#include <string>

namespace ptzhosttest {

inline const std::string tool = PTZHOST_PATH;

} // namespace ptzhosttest

#endif
