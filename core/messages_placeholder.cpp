#include "core/messages.h"

// The message zoom and the team view are not built yet.

void animate_messages(int) {}
void camera_init_team_view() {}
