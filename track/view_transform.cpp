#include "track/view_transform.h"

#include <cmath>

#include "base/angle_tables.h"
#include "track/track_data.h"

float view_matrix[3][3];
float camera_pos[3];

constexpr double TWO_PI = 6.28318530718;

double vector_angle_or_none(double x, double y) {
  if (x == 0.0 && y == 0.0) return -1.0;
  return std::atan2(y, x);
}

// A double as an int: NaN as 0, the rest saturated (a track file of huge
// numbers must not make a conversion undefined).
static int saturate(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

int vector_angle(float x, float y) {
  if (x == 0.0f && y == 0.0f) return 0;
  return saturate(std::atan2(static_cast<double>(y), static_cast<double>(x)) * ANGLE_UNITS / TWO_PI) & ANGLE_MASK;
}

static int next_chunk(int k) { return k + 1 < chunk_count ? k + 1 : 0; }

namespace {
// The nine points of a chunk quad: corners A, B (start edge) and C, D (end
// edge), start mid, end mid, the A-C and B-D side mids and the centre.
struct tQuad {
  double p[9][3];
};
enum { QA, QB, QC, QD, START_MID, END_MID, SIDE_AC, SIDE_BD, CENTRE };

tQuad make_quad(const double a[3], const double b[3], const double c[3], const double d[3]) {
  tQuad q;
  for (int k = 0; k < 3; ++k) {
    q.p[QA][k] = a[k];
    q.p[QB][k] = b[k];
    q.p[QC][k] = c[k];
    q.p[QD][k] = d[k];
    q.p[START_MID][k] = (a[k] + b[k]) / 2;
    q.p[END_MID][k] = (c[k] + d[k]) / 2;
    q.p[SIDE_AC][k] = (a[k] + c[k]) / 2;
    q.p[SIDE_BD][k] = (b[k] + d[k]) / 2;
  }
  for (int k = 0; k < 3; ++k) q.p[CENTRE][k] = (q.p[START_MID][k] + q.p[END_MID][k]) / 2;
  return q;
}

// The angle of a vector (x, y) with its cosine and sine. The turns level
// the quad by this angle: the cosine and sine come from the vector itself,
// the angle (only needed for the next-chunk angles) from vector_angle_or_none.
struct tTurn {
  double x, y, c, s;
  double angle() const { return vector_angle_or_none(x, y); }
};

tTurn turn_of(double x, double y) {
  if (x == 0.0 && y == 0.0) {
    const double none = vector_angle_or_none(x, y);  // -1 radian
    return {x, y, std::cos(none), std::sin(none)};
  }
  const double r = std::sqrt(x * x + y * y);
  return {x, y, x / r, y / r};
}

// Turns every point by -angle in the plane of axes u and v (u' = u cos + v sin).
void turn_back(tQuad& q, int u, int v, const tTurn& t) {
  for (auto& p : q.p) {
    const double pu = p[u], pv = p[v];
    p[u] = pu * t.c + pv * t.s;
    p[v] = -pu * t.s + pv * t.c;
  }
}

// Yaw, pitch and roll of a quad: each step turns the quad level in one plane
// by the angle it takes out.
void level_quad(tQuad& q, tTurn* yaw, tTurn* pitch, tTurn* side) {
  *yaw = turn_of(q.p[END_MID][0] - q.p[START_MID][0], q.p[END_MID][1] - q.p[START_MID][1]);
  turn_back(q, 0, 1, *yaw);
  *pitch = turn_of(q.p[END_MID][0] - q.p[START_MID][0], q.p[END_MID][2] - q.p[START_MID][2]);
  turn_back(q, 0, 2, *pitch);
  // The side line from the B side to the A (left) side. A roll counts the
  // left side down, as the chunk rotation, the track file and the cars'
  // angles do: the roll is the negative of this angle.
  *side = turn_of(q.p[SIDE_AC][1] - q.p[SIDE_BD][1], q.p[SIDE_AC][2] - q.p[SIDE_BD][2]);
  turn_back(q, 1, 2, *side);
}

void point_of(int chunk, int n, double out[3]) {
  for (int k = 0; k < 3; ++k) out[k] = chunk_points[chunk].fPoint[n][k];
}

// A world point in chunk k's frame: transposed rotation x (point + negated centre).
void to_chunk_frame(const tTrackChunk& t, const double world[3], double out[3]) {
  double v[3];
  for (int k = 0; k < 3; ++k) v[k] = world[k] + t.fNegCentre[k];
  for (int k = 0; k < 3; ++k) out[k] = t.fRotation[0][k] * v[0] + t.fRotation[1][k] * v[1] + t.fRotation[2][k] * v[2];
}

int to_units(double radians) { return saturate(std::floor(radians * ANGLE_UNITS / TWO_PI + 0.5)); }
}  // namespace

void compute_chunk_frames(int k) {
  if (k < 0 || k >= chunk_count) return;
  tTrackChunk& t = track_chunks[k];
  const int n = next_chunk(k);
  double a[3], b[3], c[3], d[3];
  point_of(k, 2, a);
  point_of(k, 3, b);
  point_of(n, 2, c);
  point_of(n, 3, d);
  tQuad q = make_quad(a, b, c, d);
  for (int i = 0; i < 3; ++i) t.fNegCentre[i] = static_cast<float>(-q.p[CENTRE][i]);
  for (auto& p : q.p)
    for (int i = 0; i < 3; ++i) p[i] += t.fNegCentre[i];

  tTurn y, p, side;
  level_quad(q, &y, &p, &side);

  const double e_start = std::atan2(q.p[QA][1] - q.p[QB][1], q.p[QA][2] - q.p[QB][2]);
  const double e_end = std::atan2(q.p[QC][1] - q.p[QD][1], q.p[QC][2] - q.p[QD][2]);
  t.iTwist = -to_units(e_end - e_start);
  t.fHalfLength = static_cast<float>((q.p[END_MID][0] - q.p[START_MID][0]) / 2);
  t.fHalfWidth = static_cast<float>((q.p[QA][1] - q.p[QB][1]) / 2);

  const double cy = y.c, sy = y.s, cp = p.c, sp = p.s, cr = side.c, sr = -side.s;
  const double rot[3][3] = {{cy * cp, cy * sp * sr - sy * cr, -sy * sr - cy * sp * cr},
                            {sy * cp, sy * sp * sr + cy * cr, cy * sr - sy * sp * cr},
                            {sp, -cp * sr, cp * cr}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.fRotation[i][j] = static_cast<float>(rot[i][j]);

  // The next chunk's quad seen from this chunk's frame.
  const int n2 = next_chunk(n);
  double wa[3], wb[3], wc[3], wd[3];
  point_of(n, 2, a);
  point_of(n, 3, b);
  point_of(n2, 2, c);
  point_of(n2, 3, d);
  to_chunk_frame(t, a, wa);
  to_chunk_frame(t, b, wb);
  to_chunk_frame(t, c, wc);
  to_chunk_frame(t, d, wd);
  tQuad next = make_quad(wa, wb, wc, wd);
  tTurn ny, np, nside;
  level_quad(next, &ny, &np, &nside);
  int yaw_units = to_units(ny.angle()), pitch_units = to_units(np.angle()) & ANGLE_MASK,
      roll_units = to_units(-nside.angle());
  if (yaw_units > 8192) yaw_units -= ANGLE_UNITS;
  if (roll_units > 8192) roll_units -= ANGLE_UNITS;
  if (pitch_units > 8192) pitch_units -= ANGLE_UNITS;
  t.iNextPitch = pitch_units;
  t.iNextYaw = yaw_units;
  t.iNextRoll = roll_units;

  t.fGravity[0] = static_cast<float>(-3 * sp);
  t.fGravity[1] = static_cast<float>(3 * cp * sr);
  t.fGravity[2] = static_cast<float>(-3 * cp * cr);
}

void compute_chunk_extras(int point_a, int point_b) {
  for (int k = 0; k < chunk_count; ++k) {
    const tTrackChunk& t = track_chunks[k];
    const int n = next_chunk(k);
    double w[3], a[3], b[3], c[3], d[3];
    point_of(k, point_a, w);
    to_chunk_frame(t, w, a);
    point_of(k, point_b, w);
    to_chunk_frame(t, w, b);
    point_of(n, point_a, w);
    to_chunk_frame(t, w, c);
    point_of(n, point_b, w);
    to_chunk_frame(t, w, d);
    // Take the chunk's twist out: the start edge turns by half of it one
    // way about the chunk's x axis, the end edge by half the other way.
    const int half = t.iTwist / 2;
    const double cs = cos_table[half & ANGLE_MASK], ss = sin_table[half & ANGLE_MASK];
    auto turn = [](double p[3], double cosv, double sinv) {
      const double py = p[1], pz = p[2];
      p[1] = py * cosv - pz * sinv;
      p[2] = py * sinv + pz * cosv;
    };
    turn(a, cs, ss);
    turn(b, cs, ss);
    turn(c, cs, -ss);
    turn(d, cs, -ss);
    tQuad q = make_quad(a, b, c, d);
    turn_back(q, 0, 1, turn_of(q.p[END_MID][0] - q.p[START_MID][0], q.p[END_MID][1] - q.p[START_MID][1]));
    const int slope = to_units(std::atan2(q.p[END_MID][2] - q.p[START_MID][2], q.p[END_MID][0] - q.p[START_MID][0]));
    if (point_a == 0)
      track_chunks[k].iLeftSlope = slope;
    else
      track_chunks[k].iRightSlope = slope;
  }
}

void precompute_track_orientation() {
  for (int k = 0; k < chunk_count; ++k) compute_chunk_frames(k);
  compute_chunk_extras(0, 2);
  compute_chunk_extras(3, 4);
}

void build_view_matrix(int chunk, int yaw, int pitch, int roll, float x, float y, float z, float dx, float dy,
                       float dz) {
  const float sA = sin_table[yaw & ANGLE_MASK], cA = cos_table[yaw & ANGLE_MASK];
  const float sB = sin_table[pitch & ANGLE_MASK], cB = cos_table[pitch & ANGLE_MASK];
  const float sC = sin_table[roll & ANGLE_MASK], cC = cos_table[roll & ANGLE_MASK];
  float m[3][3] = {{sA * cC - cA * sB * sC, -sA * sC - cA * sB * cC, cA * cB},
                   {-cA * cC - sA * sB * sC, cA * sC - sA * sB * cC, sA * cB},
                   {cB * sC, cB * cC, sB}};
  float p[3] = {x, y, z};
  if (chunk != -1 && chunk >= 0 && chunk < chunk_count) {
    const tTrackChunk& t = track_chunks[chunk];
    float r[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r[i][j] = t.fRotation[i][0] * m[0][j] + t.fRotation[i][1] * m[1][j] + t.fRotation[i][2] * m[2][j];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
    for (int i = 0; i < 3; ++i)
      p[i] = t.fRotation[i][0] * x + t.fRotation[i][1] * y + t.fRotation[i][2] * z - t.fNegCentre[i];
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) view_matrix[i][j] = m[i][j];
    camera_pos[i] = p[i] + m[i][0] * dx + m[i][1] * dy + m[i][2] * dz;
  }
}

// A vector of a chunk's frame turned into the world (or back, through the
// transpose); a chunk outside the track leaves it as it is.
static void turn_through_chunk(const float v[3], int chunk, bool to_world, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = v[i];
  if (chunk < 0 || chunk >= chunk_count) return;
  const float(*r)[3] = track_chunks[chunk].fRotation;
  for (int i = 0; i < 3; ++i)
    out[i] = to_world ? r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2] : r[0][i] * v[0] + r[1][i] * v[1] + r[2][i] * v[2];
}

// The forward axis of a yaw and pitch, 25600 long.
static void forward_axis(int yaw, int pitch, float f[3]) {
  const float sY = sin_table[yaw & ANGLE_MASK], cY = cos_table[yaw & ANGLE_MASK];
  const float sP = sin_table[pitch & ANGLE_MASK], cP = cos_table[pitch & ANGLE_MASK];
  f[0] = 25600.0f * cY * cP;
  f[1] = 25600.0f * sY * cP;
  f[2] = 25600.0f * sP;
}

// Converts angles through the chunk rotation (or its transpose).
static void convert_angles(int yaw, int pitch, int roll, int chunk, bool to_world, int* out_yaw, int* out_pitch,
                           int* out_roll) {
  const float sY = sin_table[yaw & ANGLE_MASK], cY = cos_table[yaw & ANGLE_MASK];
  const float sP = sin_table[pitch & ANGLE_MASK], cP = cos_table[pitch & ANGLE_MASK];
  const float sR = sin_table[roll & ANGLE_MASK], cR = cos_table[roll & ANGLE_MASK];
  float f[3];
  forward_axis(yaw, pitch, f);
  const float l[3] = {25600.0f * (cY * sP * sR - cR * sY), 25600.0f * (sY * sP * sR + cR * cY), -25600.0f * cP * sR};
  float F[3], L[3];
  turn_through_chunk(f, chunk, to_world, F);
  turn_through_chunk(l, chunk, to_world, L);
  const int Y = vector_angle(F[0], F[1]);
  const float cy = cos_table[Y], sy = sin_table[Y];
  const int P = vector_angle(F[0] * cy + F[1] * sy, F[2]);
  const float cp = cos_table[P], sp = sin_table[P];
  const int R = vector_angle(L[1] * cy - L[0] * sy, sp * (L[0] * cy + L[1] * sy) - cp * L[2]);
  *out_yaw = Y;
  *out_pitch = P;
  *out_roll = R;
}

static int converted_yaw(int yaw, int pitch, int chunk, bool to_world) {
  float f[3], F[3];
  forward_axis(yaw, pitch, f);
  turn_through_chunk(f, chunk, to_world, F);
  return vector_angle(F[0], F[1]);
}

int chunk_to_world_yaw(int yaw, int pitch, int chunk) { return converted_yaw(yaw, pitch, chunk, true); }

int world_to_chunk_yaw(int yaw, int pitch, int chunk) { return converted_yaw(yaw, pitch, chunk, false); }

void chunk_to_world_angles(int yaw, int pitch, int roll, int chunk, int* out_yaw, int* out_pitch, int* out_roll) {
  convert_angles(yaw, pitch, roll, chunk, true, out_yaw, out_pitch, out_roll);
}

void world_to_chunk_angles(int yaw, int pitch, int roll, int chunk, int* out_yaw, int* out_pitch, int* out_roll) {
  convert_angles(yaw, pitch, roll, chunk, false, out_yaw, out_pitch, out_roll);
}
