// What the renderers read of the view transform and of the track arrays.
#pragma once
#include "track/track_data.h"
#include "track/view_transform.h"
