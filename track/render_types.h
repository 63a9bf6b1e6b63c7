// Records that travel between the game view's drawing code and the render
// facades: the camera and projection of a view, a car's draw pose, and the
// world quads ("surface records") of the retained scene.
#pragma once
#include <cstdint>

// The view's camera, copied by every renderer that is given it.
struct tSceneCamera {
  float fX, fY, fZ;          // world position
  float fYawCos, fYawSin;    // cosine and sine of the view yaw
  int32_t nViewDistance;     // projection scale (VIEWDIST)
  int32_t nChunk;            // track chunk of the followed car
};

// The view's projection.
struct tSceneProjection {
  float aRotation[9];        // 3 x 3 view rotation, row by row (view_matrix)
  int32_t nScreenScale;      // scr_size: 64 = 320 x 200, 128 = 640 x 400
  int32_t nCentreX;          // xbase
  int32_t nCentreY;          // ybase
  int32_t nHalfTextures;     // half_textures
};

// A car's pose as the car code keeps it: position in the frame of its chunk
// (world coordinates while it is off the chunks), 14-bit angles likewise.
struct tCarDrawPose {
  float fX, fY, fZ;
  int32_t nYaw, nPitch, nRoll;
};

// Drawing options handed unchanged to the car renderer: a colour variant
// index and a pointer to a (colour, replacement) byte pair.
struct tCarDrawOptions {
  int32_t nVariant;
  int32_t nReserved;         // always 0
  const uint8_t* pColourPair;
};

// One corner of a world quad: world position and two words the software path
// does not read (texture corner data for the GPU quad builder).
struct tSurfaceCorner {
  float fX, fY, fZ;
  int32_t aTexture[2];
};

// A world object: a quad of four corners.
struct tSurfaceRecord {
  tSurfaceCorner aCorners[4];
};

// How the retained scene projects and textures an object.
struct tObjectMode {
  uint32_t uiMode;           // 0x80000000 default, 0x80000001 exact, 666/667 precise, else a texture mode
  float fWholeDepth;         // whole-polygon depth (0 = always subdivide)
};

constexpr uint32_t OBJECT_MODE_DEFAULT = 0x80000000u;
constexpr uint32_t OBJECT_MODE_UNROUNDED = 0x80000001u;
