#include "tools/mkdata/pictures.h"

#include <string>
#include <vector>

#include "tools/mkdata/canvas.h"
#include "tools/mkdata/palettes.h"

const char* const CAR_MAKER_NAMES[14] = {"AUTO ARIEL",     "DESILVA", "PULSE ENGINEERING", "GLOBAL",
                                         "MILLION PLUS",   "MISSION MOTORS", "ZIZIN",     "REISE WAGON",
                                         "DRH MOTORS",     "GODLEY PLC", "GSS AUTOS",     "CROSS CARS",
                                         "VRANIC",         "DEATH MOTORS"};

namespace {

const int SHADOW = ramp_colour(RAMP_GREY, 1);
const tGlyphStyle SMALL{1, false, COLOUR_TEXT, 0, false};
const tGlyphStyle LABEL{2, false, COLOUR_TEXT, SHADOW, false};
const tGlyphStyle HEADING{3, true, COLOUR_TEXT, SHADOW, false};
const tGlyphStyle GIANT{8, true, COLOUR_TEXT, SHADOW, false};

// The colour ramp of car design d's maker (also the car texture packs').
int maker_ramp(int d) {
  static const int RAMP[8] = {RAMP_RED, RAMP_BLUE, RAMP_YELLOW, RAMP_GREEN, RAMP_ORANGE, RAMP_CYAN, RAMP_MAGENTA, RAMP_STEEL};
  return RAMP[d % 8];
}

// A framed plate of a ramp with a centred label.
tCanvas plate(int width, int height, int band, const std::string& text, const tGlyphStyle& style) {
  tCanvas c = make_canvas(width, height, 0);
  canvas_ramp_rect(c, 0, 0, width, height, band, false);
  canvas_frame_rect(c, 0, 0, width, height, ramp_colour(band, 15), 2);
  int h = render_glyph('A', style, 0).iHeight;
  canvas_print_centred(c, width / 2, (height - h) / 2, text, style);
  return c;
}

tCanvas screen(int band) {
  tCanvas c = make_canvas(640, 400, 0);
  canvas_ramp_rect(c, 2, 2, 636, 396, band, false);
  return c;
}

void put_screen(tDataWriter& w, const char* name, const tCanvas& c) {
  put_packed_file(w, std::string("DIDUDAR/") + name, screen_picture_bytes(c));
}

void put_sheet(tDataWriter& w, const char* name, const std::vector<tCanvas>& blocks) {
  put_packed_file(w, std::string("DIDUDAR/") + name, build_block_sheet(blocks));
}

// A picture that says what it is, for the logo, title and closing screens.
tCanvas title_screen(int band, const std::string& big, const std::string& small) {
  tCanvas c = screen(band);
  canvas_checker(c, 2, 300, 636, 98, 20, ramp_colour(band, 4), ramp_colour(band, 6));
  canvas_print_centred(c, 320, 110, big, GIANT);
  canvas_print_centred(c, 320, 200, small, HEADING);
  return c;
}

// The menu background. The screens print their rows in the box on the left
// (the cursor at x 33, the texts ending at x 165, rows from y 60 down in
// steps of 22) and everything else in the panel on the right: the heading
// at (186, 8), the lap lines centred on x 420 from y 16, the previews, the
// sub-menus' lines from x 190 (the chat's recipient) to x 600 and down to
// y 395, the car and track names at (190, 356), the car's bars at x 560.
// The panel leaves a notch for the race-type icon at (135, 247).
tCanvas menu_background() {
  tCanvas menu = screen(RAMP_BLUE);
  const int frame = MENU_FRAME_COLOUR, inside = ramp_colour(RAMP_STEEL, 2);
  canvas_fill_rect(menu, 22, 52, 158, 190, ramp_colour(RAMP_BLUE, 3));
  canvas_frame_rect(menu, 22, 52, 158, 190, frame, 2);
  // The panel: x 184..635, y 4..397, less the notch x 184..217, y 244..333.
  const int left = 184, right = 636, top = 4, bottom = 398;
  const int notch_right = 218, notch_top = 244, notch_bottom = 334;
  auto in_panel = [&](int x, int y) {
    if (x < left || x >= right || y < top || y >= bottom) return false;
    return !(x < notch_right && y >= notch_top && y < notch_bottom);
  };
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      if (!in_panel(x, y)) continue;
      bool edge = false;  // within 2 pixels of the outline
      for (int dy = -2; dy <= 2 && !edge; ++dy)
        for (int dx = -2; dx <= 2 && !edge; ++dx) edge = !in_panel(x + dx, y + dy);
      canvas_set(menu, x, y, edge ? frame : inside);
    }
  return menu;
}

void write_screens(tDataWriter& w) {
  put_screen(w, "haldrun.bm", title_screen(RAMP_STEEL, "ZANTOR", "PRESENTS"));
  put_screen(w, "title.bm", title_screen(RAMP_BLUE, "ZANTOR", "TITLE - LOADING"));
  put_screen(w, "quinped.bm", title_screen(RAMP_GREEN, "ZANTOR", "SECOND TITLE"));
  put_screen(w, "quintit.bm", title_screen(RAMP_RED, "ZANTOR", "THIRD TITLE"));

  put_screen(w, "frontend.bm", menu_background());

  // Result tables: one band per row at y = 49 + 22 i.
  tCanvas result = screen(RAMP_STEEL);
  for (int i = 0; i < 16; ++i)
    canvas_fill_rect(result, 8, 44 + 22 * i, 624, 20, ramp_colour(RAMP_STEEL, (i & 1) ? 3 : 5));
  put_screen(w, "result.bm", result);

  // The round-up and the closing screens print their lines centred on x 320
  // from y 8 down to y 386 (a second player's section); the panel holds them.
  tCanvas round_up = title_screen(RAMP_GOLD, "", "");
  canvas_fill_rect(round_up, 56, 4, 528, 392, ramp_colour(RAMP_GOLD, 3));
  canvas_frame_rect(round_up, 56, 4, 528, 392, ramp_colour(RAMP_GOLD, 14), 2);
  put_screen(w, "resround.bm", round_up);

  tCanvas winner = screen(RAMP_SKY);
  canvas_checker(winner, 2, 115, 636, 283, 32, ramp_colour(RAMP_GRASS, 5), ramp_colour(RAMP_GRASS, 8));
  canvas_print_centred(winner, 320, 30, "WINNER", HEADING);
  put_screen(w, "winner.bm", winner);

  // The champion's animation: twelve frames one after another, no blocks.
  tBytes champ;
  for (int f = 0; f < 12; ++f) {
    tCanvas c = title_screen(RAMP_GOLD, "CHAMPION", "FRAME " + std::to_string(f + 1));
    canvas_disc(c, 80 + 40 * f, 330, 30, ramp_colour(RAMP_RED, 12));
    tBytes frame = screen_picture_bytes(c);
    champ.insert(champ.end(), frame.begin(), frame.end());
  }
  put_packed_file(w, "DIDUDAR/champ.bm", champ);
  put_screen(w, "chump.bm", title_screen(RAMP_GOLD, "CHAMPION", "STILL PICTURE"));
}

void write_menu_sheets(tDataWriter& w) {
  // Block 0 heads the main menu, the configure screen and the disk menu.
  static const char* const HEADINGS[8] = {"ZANTOR",       "SELECT CAR",   "SELECT TRACK", "PLAYERS",
                                          "RACE TYPE",    "PLAYER 1 CAR", "PLAYER 2 CAR", "TWO PLAYERS"};
  // The headings stand at (186, 8); they end before x 360, where the track
  // screens' "LAP RECORD" line centred on x 420 begins. Block 7 stands at
  // (200, 56) in the car menu for two players.
  std::vector<tCanvas> headings;
  for (int i = 0; i < 8; ++i) headings.push_back(plate(i == 7 ? 160 : 170, 40, RAMP_SKY, HEADINGS[i], LABEL));
  // Block 8, the button to the next cup: at (200, 56) in the race-type menu,
  // at (480, 388) in the track menu, where 8 rows show above the panel's
  // lower edge.
  tCanvas next_cup = make_canvas(120, 8, ramp_colour(RAMP_SKY, 6));
  canvas_print_centred(next_cup, 60, 0, "NEXT CUP >", SMALL);
  headings.push_back(next_cup);
  put_sheet(w, "selhead.bm", headings);

  // Corner badge (a chequered flag), start and exit buttons, then both
  // selected.
  tCanvas badge = plate(130, 44, RAMP_GOLD, "", LABEL);
  canvas_checker(badge, 6, 6, 118, 32, 8, COLOUR_WHITE, ramp_colour(RAMP_GREY, 1));
  put_sheet(w, "selexit.bm",
            {badge, plate(110, 40, RAMP_GREEN, "START", LABEL), plate(100, 40, RAMP_RED, "EXIT", LABEL),
             plate(110, 40, RAMP_YELLOW, "START", LABEL), plate(100, 40, RAMP_YELLOW, "EXIT", LABEL)});

  static const char* const PANELS[10] = {"CAR", "TRACK", "SETUP", "PLAYER", "TYPE",
                                         "REPLAY", "QUIT", "START", "DISK", "TABLE"};
  std::vector<tCanvas> panels;
  for (int i = 0; i < 10; ++i) {
    tCanvas p = plate(58, 70, RAMP_STEEL, "", LABEL);
    canvas_print_centred(p, 29, 12, PANELS[i], SMALL);
    canvas_print_centred(p, 29, 36, std::to_string(i), LABEL);
    panels.push_back(p);
  }
  put_sheet(w, "opticon2.bm", panels);

  static const char* const ICONS[10] = {"1P", "NET", "2P", "3P", "4P", "RACE", "CHAMP", "TIME", "TABLE", "LAPS"};
  std::vector<tCanvas> icons;
  for (int i = 0; i < 10; ++i) {
    tCanvas p = make_canvas(80, 80, 0);
    // Within 34 pixels of the centre: the race-type icon at (135, 247) keeps
    // clear of the panel's notch.
    canvas_disc(p, 40, 40, 34, ramp_colour(i < 5 ? RAMP_GREEN : RAMP_ORANGE, 8));
    canvas_disc(p, 40, 40, 28, ramp_colour(i < 5 ? RAMP_GREEN : RAMP_ORANGE, 4));
    canvas_print_centred(p, 40, 33, ICONS[i], LABEL);
    icons.push_back(p);
  }
  put_sheet(w, "selicons.bm", icons);

  // The car and track names stand at (190, 356); the car menu prints its
  // network line below them at y 380.
  std::vector<tCanvas> makers;
  for (int d = 0; d < 8; ++d) makers.push_back(plate(280, 22, maker_ramp(d), CAR_MAKER_NAMES[d], LABEL));
  put_sheet(w, "carnames.bm", makers);

  std::vector<tCanvas> tracks, bonus;
  for (int t = 1; t <= 16; ++t) tracks.push_back(plate(280, 22, RAMP_EARTH, "TRACK " + std::to_string(t), LABEL));
  for (int t = 17; t <= 24; ++t) bonus.push_back(plate(280, 22, RAMP_MAGENTA, "BONUS TRACK " + std::to_string(t), LABEL));
  put_sheet(w, "trkname.bm", tracks);
  put_sheet(w, "bonustrk.bm", bonus);

  std::vector<tCanvas> cups;
  for (int i = 0; i < 4; ++i) {
    tCanvas p = make_canvas(110, 90, 0);
    canvas_fill_rect(p, 25, 10, 60, 40, ramp_colour(RAMP_GOLD, 10 - i * 2));
    canvas_fill_rect(p, 48, 50, 14, 20, ramp_colour(RAMP_GOLD, 8 - i * 2));
    canvas_fill_rect(p, 30, 70, 50, 10, ramp_colour(RAMP_GOLD, 6));
    canvas_print_centred(p, 55, 20, i < 3 ? "CUP " + std::to_string(i + 1) : "MORE", SMALL);
    cups.push_back(p);
  }
  put_sheet(w, "cupicons.bm", cups);

  // Car statistics: the frame, then bars of 8 down to 1 segments.
  std::vector<tCanvas> stats{plate(72, 370, RAMP_STEEL, "", LABEL)};
  for (int n = 1; n <= 8; ++n) {
    tCanvas bar = make_canvas(56, 40, 0);
    for (int k = 0; k < 9 - n; ++k) canvas_fill_rect(bar, 2 + 7 * k, 10, 5, 20, ramp_colour(RAMP_SIGNAL, 3));
    stats.push_back(bar);
  }
  put_sheet(w, "selcar2.bm", stats);
}

// The replay panel: background, buttons, lit states, its 5-row font (colour
// 255 is the font's transparent colour), state icons, reel and arrows.
void write_replay_panel(tDataWriter& w) {
  static const int BUTTONS[26][2] = {{0, 0},    {7, 5},    {29, 5},   {51, 5},   {73, 5},   {95, 5},   {117, 5},
                                     {7, 21},   {29, 21},  {51, 21},  {95, 21},  {117, 21}, {7, 37},   {29, 37},
                                     {51, 37},  {73, 37},  {95, 37},  {117, 37}, {140, 37}, {162, 37}, {184, 37},
                                     {206, 37}, {228, 37}, {250, 37}, {272, 37}, {294, 37}};
  tCanvas panel = make_canvas(320, 50, ramp_colour(RAMP_STEEL, 3));
  canvas_frame_rect(panel, 0, 0, 320, 50, ramp_colour(RAMP_STEEL, 9), 1);
  for (int b = 1; b <= 25; ++b) {
    canvas_fill_rect(panel, BUTTONS[b][0], BUTTONS[b][1], 20, 12, ramp_colour(RAMP_STEEL, 7));
    canvas_print_centred(panel, BUTTONS[b][0] + 10, BUTTONS[b][1] + 3, std::to_string(b), SMALL);
  }
  std::vector<tCanvas> blocks{panel};
  for (int b = 1; b <= 25; ++b) {
    tCanvas pressed = make_canvas(20, 12, ramp_colour(RAMP_GOLD, 9));
    canvas_print_centred(pressed, 10, 3, std::to_string(b), SMALL);
    blocks.push_back(pressed);
  }
  for (int b : {3, 4, 17, 18}) {  // lit REVERSE PLAY, PLAY, EDIT MODE, START BLOCK
    tCanvas lit = make_canvas(20, 12, ramp_colour(RAMP_SIGNAL, 3));
    canvas_print_centred(lit, 10, 3, std::to_string(b), SMALL);
    blocks.push_back(lit);
  }
  std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-:/?";
  for (char ch : chars) {
    tGlyphImage g = render_glyph(ch, {1, false, COLOUR_TEXT, 0, true}, 0);
    tCanvas glyph = make_canvas(g.iWidth, 5, COLOUR_WHITE);
    for (int y = 0; y < 5; ++y)  // rows 0, 1, 3, 5, 6 of the 7-row letter: 5 rows high
      for (int x = 0; x < g.iWidth; ++x) {
        static const int ROW[5] = {0, 1, 3, 5, 6};
        uint8_t p = g.aPixels[static_cast<size_t>(ROW[y]) * g.iWidth + x];
        if (p) canvas_set(glyph, x, y, p);
      }
    blocks.push_back(glyph);
  }
  static const char* const STATES[5] = {"<<", ">>", "<", ">", "="};
  for (const char* s : STATES) {
    tCanvas icon = make_canvas(16, 10, ramp_colour(RAMP_STEEL, 5));
    canvas_print_centred(icon, 8, 1, s, SMALL);
    blocks.push_back(icon);
  }
  tCanvas hub = make_canvas(16, 16, 0);
  canvas_disc(hub, 8, 8, 7, ramp_colour(RAMP_STEEL, 12));
  canvas_disc(hub, 8, 8, 2, ramp_colour(RAMP_STEEL, 2));
  blocks.push_back(hub);
  blocks.push_back(make_canvas(3, 3, ramp_colour(RAMP_ALARM, 7)));
  tCanvas cover = make_canvas(200, 12, ramp_colour(RAMP_STEEL, 2));
  canvas_checker(cover, 23, 0, 177, 12, 4, ramp_colour(RAMP_STEEL, 2), ramp_colour(RAMP_STEEL, 4));
  blocks.push_back(cover);
  for (int a = 0; a < 4; ++a) {  // up dim, up lit, down dim, down lit
    tCanvas arrow = make_canvas(16, 16, 0);
    int colour = (a & 1) ? ramp_colour(RAMP_GOLD, 12) : ramp_colour(RAMP_STEEL, 6);
    for (int y = 0; y < 12; ++y) {
      int row = a < 2 ? y : 11 - y;
      canvas_fill_rect(arrow, 8 - y / 2 - 1, 2 + row, 2 + y, 1, colour);
    }
    blocks.push_back(arrow);
  }
  put_sheet(w, "replaysc.bm", blocks);
}

// A small side view of a car in design d's colours.
tCanvas car_picture(int d, bool alternative, int width, int height) {
  tCanvas c = make_canvas(width, height, 0);
  int body = ramp_colour(maker_ramp(d), alternative ? 5 : 10);
  canvas_fill_rect(c, 1, height / 3, width - 2, height / 3, body);
  canvas_fill_rect(c, width / 3, 1, width / 3, height / 3, ramp_colour(RAMP_SKY, 3));
  canvas_disc(c, width / 4, height - height / 4 - 1, height / 4, ramp_colour(RAMP_GREY, 3));
  canvas_disc(c, width - width / 4, height - height / 4 - 1, height / 4, ramp_colour(RAMP_GREY, 3));
  return c;
}

tCanvas icon(const std::string& text, int band) {
  tCanvas c = make_canvas(16, 16, 0);
  canvas_disc(c, 8, 8, 7, ramp_colour(band, 10));
  canvas_print_centred(c, 8, 5, text, {1, false, ramp_colour(RAMP_GREY, 1), 0, true});
  return c;
}

void write_result_sheets(tDataWriter& w) {
  std::vector<tCanvas> small;
  small.push_back(icon("H", RAMP_SIGNAL));                                            // 0 human player
  for (int k = 0; k < 8; ++k) small.push_back(car_picture(k, false, 48, 18));        // 1..8
  small.push_back(icon("X", RAMP_ALARM));                                             // 9 wreck
  small.push_back(icon("F", RAMP_GOLD));                                              // 10 fastest lap
  small.push_back(icon("W", RAMP_CYAN));                                              // 11 win
  for (int k = 0; k < 8; ++k) small.push_back(car_picture(k, true, 48, 18));         // 12..19
  put_sheet(w, "smallcar.bm", small);

  static const char* const TABLES[5] = {"RACE RESULT", "CHAMPIONSHIP", "TEAMS", "LAP RECORDS", "TIME TRIAL"};
  std::vector<tCanvas> headings;
  for (const char* t : TABLES) headings.push_back(plate(380, 38, RAMP_SKY, t, HEADING));
  put_sheet(w, "tabtext.bm", headings);
}

// The dashboard: gauge, gears, digits, labels and units.
void write_hud_sheets(tDataWriter& w) {
  std::vector<tCanvas> blocks;
  // Gauge: 48 rev segments carry the values 1..48, the damage bar the colours
  // whose thresholds light it in order.
  tCanvas gauge = make_canvas(76, 48, 0);
  for (int p = 1; p <= 48; ++p) canvas_fill_rect(gauge, 2 + (p - 1) * 3 / 2, 24 - p / 3, 1, 4 + p / 3, p);
  static const int DAMAGE[13] = {255, 254, 253, 252, 203, 171, 170, 169, 231, 230, 229, 228, 227};
  for (int k = 0; k < 13; ++k) canvas_fill_rect(gauge, 2 + k * 5, 34, 4, 10, DAMAGE[k]);
  blocks.push_back(gauge);
  static const char* const GEARS[8] = {"R", "N", "1", "2", "3", "4", "5", "6"};
  for (const char* g : GEARS) {
    tCanvas c = make_canvas(12, 14, ramp_colour(RAMP_GREY, 2));
    canvas_print_centred(c, 6, 3, g, {1, true, COLOUR_GAUGE_ON, 0, true});
    blocks.push_back(c);
  }
  for (int d = 0; d < 10; ++d)
    blocks.push_back(glyph_canvas(render_glyph('0' + d, {1, true, COLOUR_WHITE, ramp_colour(RAMP_GREY, 1), true}, 0)));
  for (const char* label : {"LAP", "OF", "POS"})
    blocks.push_back(plate(30, 12, RAMP_STEEL, label, SMALL));
  for (int d = 0; d < 10; ++d)
    blocks.push_back(glyph_canvas(render_glyph('0' + d, {2, true, COLOUR_SELECTED, ramp_colour(RAMP_GREY, 1), true}, 0)));
  blocks.push_back(plate(24, 10, RAMP_STEEL, "KMH", SMALL));
  blocks.push_back(plate(24, 10, RAMP_STEEL, "MPH", SMALL));
  put_sheet(w, "panel2.bm", blocks);

  for (int set = 1; set <= 2; ++set) {
    std::vector<tCanvas> cars;
    for (int d = 0; d < 9; ++d) cars.push_back(car_picture(d, set == 2, 20, 12));
    put_sheet(w, set == 1 ? "pancar1.bm" : "pancar2.bm", cars);
  }
}

void write_page_sheets(tDataWriter& w) {
  static const char* const PAGES1[8][2] = {
      {"ZANTOR", "CREDITS"},          {"ENGINE", "ZANTOR DEVELOPERS"}, {"DEMO DATA", "MADE BY ZANTOR-MKDATA"},
      {"THANK YOU", "FOR PLAYING"},   {"PICTURES", "GENERATED"},       {"SOUNDS", "SYNTHETIC TONES"},
      {"TRACKS", "GENERATED"},        {"PAGE 8", "OF THE FIRST SHEET"}};
  static const char* const PAGES2[5][2] = {{"SHEET 2", "PAGE 1"}, {"SHEET 2", "PAGE 2"}, {"SHEET 2", "PAGE 3"},
                                           {"SHEET 2", "PAGE 4"}, {"THE END", ""}};
  std::vector<tCanvas> sheet1, sheet2;
  for (auto& p : PAGES1) {
    tCanvas c = plate(560, 300, RAMP_STEEL, "", LABEL);
    canvas_print_centred(c, 280, 100, p[0], HEADING);
    canvas_print_centred(c, 280, 170, p[1], LABEL);
    sheet1.push_back(c);
  }
  for (auto& p : PAGES2) {
    tCanvas c = plate(500, 260, RAMP_BLUE, "", LABEL);
    canvas_print_centred(c, 250, 90, p[0], HEADING);
    canvas_print_centred(c, 250, 150, p[1], LABEL);
    sheet2.push_back(c);
  }
  put_sheet(w, "credit1.bm", sheet1);
  put_sheet(w, "credit2.bm", sheet2);

  for (int n = 1; n <= 8; ++n) {
    tCanvas c = make_canvas(340, 400, 0);
    canvas_ramp_rect(c, 0, 0, 340, 400, 1 + (n - 1) % 6, false);
    canvas_print_centred(c, 170, 150, "ROUND", HEADING);
    canvas_print_centred(c, 170, 200, std::to_string(n), GIANT);
    put_sheet(w, ("round" + std::to_string(n) + ".bm").c_str(), {c});
  }
}

}  // namespace

void write_pictures(tDataWriter& writer) {
  write_screens(writer);
  write_menu_sheets(writer);
  write_replay_panel(writer);
  write_result_sheets(writer);
  write_hud_sheets(writer);
  write_page_sheets(writer);
}
