// The [Input] lines of ZANTOR.INI: one line per action, the action name,
// '=', a kind word ("keyboard", "button", "axis", "hat"; "none" is read
// only) and ';'-separated fields, with the device identity that lets the
// binding find its device again in a later run.
#pragma once
#include <string>

#include "platform/input_bindings.h"

// Slot 0..13 whose action name equals the key ignoring case, else -1.
int binding_action_index(const char* key);
// Applies one line's value to a slot; the value text is cut up in place.
void parse_binding_line(unsigned slot, char* value);
// The identity fields of a record (";guid=..." to ";ordinal=...").
void format_device_identity(std::string& out, const tInputBinding& binding);
// The whole line of a slot, action name included, without its line end.
std::string format_binding_line(unsigned slot);
// true for exactly "1", or "true" or "yes" in any case.
int parse_true_value(const char* text);
