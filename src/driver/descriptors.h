// The two static descriptors the host reads before creating instances.
#ifndef KOVAX_DRIVER_DESCRIPTORS_H
#define KOVAX_DRIVER_DESCRIPTORS_H

namespace kovax {

// Null-terminated list of the supported model names.
extern const char *const modelList[2];

// The capabilities text, one line of XML.
extern const char capabilitiesText[];

} // namespace kovax

#endif
