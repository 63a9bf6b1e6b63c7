/*
 * Turns one input action's binding into a text line of the form action=kind;field=value;... and
 * reads such a line back. Both directions work on the same slot of two shared tables: key_bindings
 * holds the key code, g_input_bindings the device binding. Writing escapes device names and paths,
 * so reading can cut the text at every ';' before it undoes the escapes. Reading fills a local
 * record first and touches the tables once the kind is known, so a line with an unknown kind
 * changes nothing.
 */
#include "platform/binding_lines.h"

#include <SDL3/SDL_stdinc.h>

#include <cstring>

#include "base/settings.h"
#include "platform/ini_text.h"

// The result is the slot number the format and parse functions take. The -1 for an unknown key
// becomes a huge value when converted to unsigned, so their range checks turn it away.
int binding_action_index(const char* key) {
  if (!key) return -1;
  for (int i = 0; i < INPUT_ACTION_COUNT; ++i)
    if (str_equal_nocase(key, input_action_table[i].name)) return i;
  return -1;
}

// Null and all other text, such as "on" or "2", count as false. Spaces are not skipped, so the
// text must arrive trimmed.
int parse_true_value(const char* text) {
  if (!text) return 0;
  return std::strcmp(text, "1") == 0 || str_equal_nocase(text, "true") || str_equal_nocase(text, "yes");
}

// Device names and paths come from the system and may hold anything. The
// characters that would end a field or a line (and '%' itself) are written
// as %XX, so no name can cut its line or start another key.
static bool needs_escape(unsigned char c) { return c == ';' || c == '%' || c < 0x20 || c == 0x7F; }

static void append_escaped(std::string& out, const char* text) {
  static const char hex[] = "0123456789ABCDEF";
  // Read as unsigned so that bytes from 0x80 up, as in UTF-8 names, are not taken for negative
  // control characters and pass through unchanged.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (needs_escape(*p)) {
      out += '%';
      // High digit first: ';' is 0x3B and becomes %3B.
      out += hex[*p >> 4];
      out += hex[*p & 0xF];
    } else {
      out += static_cast<char>(*p);
    }
  }
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes append_escaped in place. Only the escapes the writer makes are
// decoded, so a '%' in a name written by an older writer stays as it was.
static void unescape_in_place(char* text) {
  // The output never gets ahead of the input, since three characters shrink to one or one is
  // copied, so the same buffer serves for both.
  char* out = text;
  for (const char* in = text; *in;) {
    int hi = in[0] == '%' ? hex_digit(in[1]) : -1;
    // The second digit is read only after a valid first one, which keeps a '%' at the end of the
    // text from reading past the terminator.
    int lo = hi >= 0 ? hex_digit(in[2]) : -1;
    unsigned char c = static_cast<unsigned char>(hi * 16 + lo);
    // A decoded zero would end the text early, so %00 stays literal. Decoded output is not scanned
    // again: a name holding "%3B" is written as "%253B" and comes back as "%3B", not as ';'.
    if (lo >= 0 && c != 0 && needs_escape(c)) {
      *out++ = static_cast<char>(c);
      in += 3;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

void format_device_identity(std::string& out, const tInputBinding& b) {
  // 32 hex digits and the terminator.
  char guid[33];
  SDL_GUIDToString(b.guid, guid, sizeof guid);
  out += ";guid=";
  out += guid;
  if (b.name[0]) {
    out += ";name=";
    append_escaped(out, b.name);
  }
  if (b.path[0]) {
    out += ";path=";
    append_escaped(out, b.path);
  }
  ini_append_format(out, ";vendor=%u;product=%u;version=%u;ordinal=%d", b.vendor, b.product, b.version, b.ordinal);
}

std::string format_binding_line(unsigned slot) {
  if (slot >= INPUT_ACTION_COUNT) return {};
  const tInputBinding& b = g_input_bindings[slot];
  // A legacy joystick code is no key: its action's default stands in.
  int code = key_bindings[slot];
  // For example, a stored code of 130 is written as the action's default code, while 127 is
  // written as it is.
  if (code >= 128) code = input_action_table[slot].default_code;
  std::string line = input_action_table[slot].name;
  line += '=';
  switch (b.type) {
    case BINDING_HAT:
      line += "hat";
      format_device_identity(line, b);
      ini_append_format(line, ";index=%d;dir=%d;scancode=%d", b.index, b.dir, code);
      break;
    case BINDING_AXIS:
      line += "axis";
      format_device_identity(line, b);
      ini_append_format(line, ";index=%d;dir=%d;mode=%s;deadzone=%d;threshold=%d;rest=%d;invert=%d;standard=%d",
                        b.index, b.dir, b.mode == AXIS_PEDAL ? "pedal" : "centered", b.deadzone, b.threshold, b.rest,
                        b.invert, b.standard);
      ini_append_format(line, ";scancode=%d", code);
      break;
    case BINDING_BUTTON:
      line += "button";
      format_device_identity(line, b);
      ini_append_format(line, ";index=%d;standard=%d;scancode=%d", b.index, b.standard, code);
      break;
    default:
      // Any type without a device kind of its own is written as a plain key.
      ini_append_format(line, "keyboard;scancode=%d", code);
      break;
  }
  return line;
}

static int32_t int_or(const char* text, int32_t fallback) {
  long v;
  return ini_read_int(text, &v) ? static_cast<int32_t>(v) : fallback;
}

static void apply_field(tInputBinding& rec, const char* key, char* value, uint32_t current_code) {
  if (str_equal_nocase(key, "guid")) {
    rec.guid = value[0] ? SDL_StringToGUID(value) : SDL_GUID{};
  } else if (str_equal_nocase(key, "name")) {
    unescape_in_place(value);
    SDL_strlcpy(rec.name, value, sizeof rec.name);
  } else if (str_equal_nocase(key, "path")) {
    unescape_in_place(value);
    SDL_strlcpy(rec.path, value, sizeof rec.path);
  } else if (str_equal_nocase(key, "vendor")) {
    rec.vendor = static_cast<uint16_t>(int_or(value, 0));
  } else if (str_equal_nocase(key, "product")) {
    rec.product = static_cast<uint16_t>(int_or(value, 0));
  } else if (str_equal_nocase(key, "version")) {
    rec.version = static_cast<uint16_t>(int_or(value, 0));
  } else if (str_equal_nocase(key, "ordinal")) {
    rec.ordinal = int_or(value, -1);
  } else if (str_equal_nocase(key, "index")) {
    rec.index = int_or(value, 0);
  } else if (str_equal_nocase(key, "dir")) {
    // Reduced to a sign: -5 gives -1, and 0 or unreadable text gives 1.
    rec.dir = int_or(value, 1) < 0 ? -1 : 1;
  } else if (str_equal_nocase(key, "mode")) {
    rec.mode = str_equal_nocase(value, "pedal") ? AXIS_PEDAL : AXIS_CENTERED;
  } else if (str_equal_nocase(key, "deadzone")) {
    rec.deadzone = int_or(value, BINDING_DEFAULT_DEADZONE);
  } else if (str_equal_nocase(key, "threshold")) {
    rec.threshold = int_or(value, BINDING_DEFAULT_THRESHOLD);
  } else if (str_equal_nocase(key, "rest")) {
    rec.rest = int_or(value, 0);
  } else if (str_equal_nocase(key, "invert")) {
    rec.invert = parse_true_value(value) ? 1 : 0;
  } else if (str_equal_nocase(key, "standard")) {
    rec.standard = parse_true_value(value) ? 1 : 0;
  } else if (str_equal_nocase(key, "scancode")) {
    long v;
    rec.scancode = ini_read_int(value, &v) ? static_cast<uint32_t>(v) : current_code;
  }
}

// Cuts up the text in value as it goes, so the buffer must be writable and is not intact
// afterwards.
void parse_binding_line(unsigned slot, char* value) {
  if (slot >= INPUT_ACTION_COUNT || !value) return;
  uint32_t current_code = static_cast<uint32_t>(key_bindings[slot]);
  tInputBinding rec;
  input_binding_clear(&rec);
  // Marks a line without an ordinal field, the same value apply_field uses for an unreadable one.
  rec.ordinal = -1;
  rec.scancode = current_code;

  bool first = true;
  char* piece = value;
  while (piece) {
    char* next = std::strchr(piece, ';');
    if (next) *next++ = '\0';
    // Empty pieces don't count as the kind, so ";;axis" is still read as an axis line.
    if (*piece) {
      char* text = ini_trim(piece);
      if (first) {
        first = false;
        if (str_equal_nocase(text, "none")) {
          key_bindings[slot] = input_action_table[slot].default_code;
          g_input_bindings[slot] = rec;
          return;
        }
        if (str_equal_nocase(text, "keyboard"))
          rec.type = BINDING_KEY;
        else if (str_equal_nocase(text, "button"))
          rec.type = BINDING_BUTTON;
        else if (str_equal_nocase(text, "axis"))
          rec.type = BINDING_AXIS;
        else if (str_equal_nocase(text, "hat"))
          rec.type = BINDING_HAT;
        else
          return;  // not a kind: the slot stays as it was
      } else if (char* eq = std::strchr(text, '=')) {
        *eq = '\0';
        // Only the first '=' splits the piece, so a path may contain more of them without being
        // escaped.
        apply_field(rec, ini_trim(text), ini_trim(eq + 1), current_code);
      }
    }
    piece = next;
  }
  if (first) return;  // nothing but separators

  // Codes outside 0 to 127 leave the key as it was. A negative number is caught too, because it
  // turns into a large unsigned value.
  if (rec.scancode <= 127) key_bindings[slot] = static_cast<int32_t>(rec.scancode);
  if (rec.type == BINDING_KEY) {
    // A keyboard line binds the key only; its other fields are dropped.
    input_binding_clear(&g_input_bindings[slot]);
    return;
  }
  g_input_bindings[slot] = rec;
  // Runs on the stored record, so the copy into the slot has to come first.
  binding_resolve_device(&g_input_bindings[slot]);
}
