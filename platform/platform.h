#pragma once
// Everything the driver uses of its platform, in one include.

#include "platform/afx.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/module.h"
#include "platform/numbers.h"
#include "platform/sinks.h"
#include "platform/text.h"
#include "platform/textfile.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "platform/types.h"
#include "platform/window.h"
