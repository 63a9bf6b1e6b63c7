// The local views of a race: which car each of the two view rows watches,
// how it looks at it (view mode, camera type), and what the camera placement
// left for the renderers and the engine sounds. The race sets them; the
// renderers, the sounds and the screens read them.
#pragma once
#include <cstdint>

extern int32_t watched_car[2];  // car each local view watches
extern int32_t view_inset;      // 1 while view 1 shows the team-mate view
extern int32_t view_mode[2];       // view mode 0..8 of each row
extern int32_t camera_type[2];        // camera type of each view row (0 = in the car)

// The camera's world heading, pitch and roll (14-bit) of the view placed last.
extern int32_t worlddirn, camera_pitch, camera_roll;
extern int32_t mirror_view;         // -1 while the view is drawn mirrored
extern float tv_camera_pos[3];      // the last trackside camera (the engine sounds listen there)
