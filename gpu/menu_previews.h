// The menus' 3-D previews on the GPU: the turning car of the car selection
// and the outline of the track of the track selection. Each is one mesh kept
// in the menu renderer (gpu/menu_renderer.h), rebuilt only when the design,
// the colour substitution or the loaded track changes, and queued once per
// frame as a preview draw that the renderer's flush draws between the quads
// of layer 0 and those of layer 2, each into its own viewport, depth-tested
// against the pass's depth texture. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

struct tMenuRenderer;

// The mesh pipelines' vertex (36 bytes): model-space position, UV, colour.
// Model space turns a point (x, y, z) of the game's data into (y, z, x), so
// that the game's height is the vertical axis.
struct tMenuMeshVertex {
  float x, y, z, u, v, r, g, b, a;
};
static_assert(sizeof(tMenuMeshVertex) == 36);

struct tMenuMeshData {
  std::vector<tMenuMeshVertex> vertices;
  std::vector<uint32_t> indices;
};

// The three preview pipelines (made by menu_renderer_create; failures are
// logged and leave the previews undrawn).
void menu_preview_pipelines_create(tMenuRenderer* r);

// Builds the car mesh for design 0..13 (kept when it is built for the same
// design and colour substitution); a design above 13 only frees it.
void menu_car_model_build(tMenuRenderer* r, int design, const uint8_t* palette);
void menu_car_model_free(tMenuRenderer* r);
// Queues the car turned by `spin`, seen from `distance` at `elevation`
// (14-bit angle units), in the frame rectangle x, y, width, height.
void menu_car_model_draw(tMenuRenderer* r, float elevation, float distance, int spin, int x, int y, int width,
                         int height);

// Builds the track mesh of the loaded track (kept while track_load_counter
// is the one it was built for).
void menu_track_preview_build(tMenuRenderer* r, const uint8_t* palette);
void menu_track_preview_free(tMenuRenderer* r);
// Queues the ground quad and the track, seen from `distance` at `elevation`
// and turned by `spin` (14-bit units), as two draws.
void menu_track_preview_draw(tMenuRenderer* r, float distance, int elevation, int spin, int x, int y, int width,
                             int height);

// The meshes as CPU data (what the builds upload).
// The car of a design: `atlas_tiles` tiles in an atlas `atlas_height` high
// (0 tiles: no atlas, the white texture), colours from the palette, with
// the colour substitution when `substitution` is nonzero.
void menu_car_mesh_data(int design, const uint8_t* palette, int substitution, int atlas_tiles, int atlas_height,
                        tMenuMeshData* out);
// The loaded track: ground quad first (vertices 0..3, indices 0..5), then a
// ribbon quad for every second chunk that is not left out. False without
// chunks.
bool menu_track_mesh_data(const uint8_t* palette, tMenuMeshData* out);

// The preview matrix (column-major) for an eye point looking at the model
// origin, near and far planes and the frame rectangle, with the model first
// turned about the vertical axis by `spin` (14-bit units).
void menu_preview_matrix(const float eye[3], float near_plane, float far_plane, int spin, int x, int y, int width,
                         int height, float out[16]);
