// The door's crash points are the common ones (common/crash_points.h).
#pragma once

#include "common/crash_points.h"
