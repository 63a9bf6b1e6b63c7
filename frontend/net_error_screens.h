// The two short full-screen messages that the after-race router can show:
// the network-error screen (state 16) after a network race that ended with a
// network error, which for data loss (666) asks whether to play again, and
// the notice screen (state 17), one line of text after which the program
// quits. Both draw once on entry over the round-up picture and fade in and
// out. Main thread only.
#pragma once
#include <cstdint>

// The error of the last network race is race_end_error (base/game_state.h)
// and the router's notice request notice_pending.
extern int32_t net_error_step;  // 1 fade-in, 2 waiting, 3 fade out, 4 leave broadcast, 5 done
extern int32_t net_error_active, net_error_pictures, net_error_leave_pending;
extern int32_t net_error_saved_scr_size, notice_saved_scr_size;
extern int32_t notice_step;  // 1 at entry, 2 waiting, 3 fading out, 4 done
extern int32_t notice_active, notice_pictures;

void net_error_enter();
int net_error_update();  // -1 when finished
void net_error_leave();
void notice_enter();
int notice_update();  // -1 when finished
void notice_leave();
