// One include, compiled as if it were a source of the target under test:
// with that target's own include directories and everything it links.
#include PROBE_HEADER
