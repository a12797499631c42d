// Messages are decoded by the VISCA catalogue now (visca/catalogue.h).
// This header stays only for ptzhost's probe, which still includes it;
// it goes when the probe reads its answers by the catalogue.
#ifndef CAMSIM_COMMAND_DECODER_H
#define CAMSIM_COMMAND_DECODER_H

#include "camsim/inquiry.h"

#endif
