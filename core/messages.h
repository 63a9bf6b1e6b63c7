// The zoom of the in-race messages and the team view's camera.
#pragma once

// One tick of view `view`'s message zoom.
void animate_messages(int view);
// View 1's camera becomes the team view on its car's team-mate.
void camera_init_team_view();
