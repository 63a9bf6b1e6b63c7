// What the renderers read of the view transform and of the track arrays.
#pragma once
#include "core/view_transform.h"
#include "track/track_data.h"
