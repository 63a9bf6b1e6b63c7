#include "frontend/championship.h"

#include <cstring>

int32_t champ_points[CHAMP_CAR_SLOTS];
int32_t champ_kills[CHAMP_CAR_SLOTS];
int32_t champ_fastest_laps[CHAMP_CAR_SLOTS];
int32_t champ_wins[CHAMP_CAR_SLOTS];
int32_t team_points[CHAMP_TEAMS];
int32_t team_kills[CHAMP_TEAMS];
int32_t team_fastest_laps[CHAMP_TEAMS];
int32_t team_wins[CHAMP_TEAMS];
int32_t team_standings_order[CHAMP_TEAMS] = {0, 1, 2, 3, 4, 5, 6, 7};
const int32_t position_points[CHAMP_CAR_SLOTS] = {25, 18, 16, 14, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

void clear_championship_tables() {
  std::memset(champ_points, 0, sizeof champ_points);
  std::memset(champ_kills, 0, sizeof champ_kills);
  std::memset(champ_fastest_laps, 0, sizeof champ_fastest_laps);
  std::memset(champ_wins, 0, sizeof champ_wins);
  std::memset(team_points, 0, sizeof team_points);
  std::memset(team_kills, 0, sizeof team_kills);
  std::memset(team_fastest_laps, 0, sizeof team_fastest_laps);
  std::memset(team_wins, 0, sizeof team_wins);
}

void sort_standings(int32_t* order, int count, const int32_t* points, int points_size) {
  if (!order || !points) return;
  if (count > CHAMP_CAR_SLOTS) count = CHAMP_CAR_SLOTS;
  auto points_of = [&](int32_t index) { return index >= 0 && index < points_size ? points[index] : INT32_MIN; };
  for (int i = 0; i < count; ++i) {
    int best = i;
    for (int j = i; j < count; ++j)
      if (points_of(order[j]) > points_of(order[best])) best = j;
    const int32_t t = order[i];
    order[i] = order[best];
    order[best] = t;
  }
}
