// Chat between the players of a network game while they are in the menus:
// the composer, a modal screen in which the player picks a recipient, edits
// a message of up to 30 characters and sends it, and the incoming-message
// pop-up that every menu shows over its frame. The network layer takes the
// outgoing message and delivers received ones through its hand-over
// (net/net_session.h).
// Main thread only.
#pragma once
#include <cstdint>

#include "net/net_session.h"  // CHAT_TEXT_SIZE and the hand-over to the network layer

constexpr int CHAT_MAX_TYPED = 30;

// The composer.
extern int32_t chat_open;           // -1 while the composer is open
extern int32_t chat_close_request;  // -1 closes it at the end of its frame
extern int32_t chat_page;           // 0 main page, 1 recipient list, 2 text editing
extern int32_t chat_row;
extern int32_t chat_recipient;  // 0 everybody, 1 .. network_on - 1 one player
extern int32_t chat_text_length;
extern int32_t chat_send_pending;
extern char chat_text[CHAT_TEXT_SIZE];  // kept from one opening to the next


// The pop-up.
extern int32_t chat_popup_shown;
extern char chat_popup_text[33];
extern char chat_popup_sender[13];
extern uint64_t chat_popup_until;  // SDL_GetTicks time

int chat_is_open();
// Opens the composer on its first call and runs one frame of it.
void chat_compose();
// Shows, keeps or dismisses the incoming-message pop-up for this frame; it
// draws into the frame that its caller presents.
void chat_show_incoming();
// Back to the start-up state (the composer closed, the default text).
void chat_reset();
