// Services start-up calls from the SIO port and the memory cards.
#pragma once

#include "devices/memcard.h"
#include "devices/sio.h"
