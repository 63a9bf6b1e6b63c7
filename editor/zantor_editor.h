/*
 * The ZANTOR editor interface: what a track editor (the host) calls to run
 * the engine inside its own process, from libzantor_editor.so.
 *
 * Calling order: ZantorEd_Bootstrap on the host's main thread;
 * ZantorEd_Init on one render worker thread; then on that worker the
 * settings, track loads, camera, overlays, reference mesh, queries and
 * renders; ZantorEd_Shutdown on the worker; ZantorEd_Teardown on the main
 * thread. Two threads only; the core takes no locks. A call on the wrong
 * thread is reported through SDL's assertion handler (install one with
 * SDL_SetAssertionHandler, or set SDL_ASSERT, where nobody can answer a
 * prompt) and returns ZANTOR_ED_WRONG_THREAD. The engine runs on SDL3: a
 * thread of the host's own that called in should call SDL_CleanupTLS before
 * it ends, as for any SDL call.
 *
 * Every record starts with its size in bytes as the host allocated it and
 * its version; a record whose version is not the one below is refused
 * (ZANTOR_ED_UNSUPPORTED_VERSION) before its size is looked at, one smaller
 * than its version's size is refused too (ZANTOR_ED_INVALID_ARGUMENT). The
 * records are the binary interface: little-endian, 64-bit pointers, the
 * field offsets given beside each field. Every call returns a result code;
 * ZantorEd_GetLastError gives the text of the last failure.
 *
 * Plain C (C99 with C11 static assertions, or C++).
 */
#ifndef ZANTOR_EDITOR_H
#define ZANTOR_EDITOR_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ZANTOR_ED_API __attribute__((visibility("default")))
#else
#define ZANTOR_ED_API
#endif

#ifdef __cplusplus
#define ZANTOR_ED_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#define ZANTOR_ED_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* Result codes. */
#define ZANTOR_ED_OK 0u
#define ZANTOR_ED_INVALID_ARGUMENT 1u
#define ZANTOR_ED_UNSUPPORTED_VERSION 2u
#define ZANTOR_ED_NOT_INITIALIZED 3u
#define ZANTOR_ED_RENDERER_UNAVAILABLE 4u
#define ZANTOR_ED_NO_SCENE 5u
#define ZANTOR_ED_STALE_EPOCH 6u
#define ZANTOR_ED_BUFFERS_TOO_SMALL 7u
#define ZANTOR_ED_MALFORMED_TRACK 8u
#define ZANTOR_ED_RENDERER_SWITCH_FAILED 9u /* the software renderer was kept */
#define ZANTOR_ED_OUT_OF_MEMORY 10u
#define ZANTOR_ED_IO_FAILURE 11u
#define ZANTOR_ED_RESERVED_RESULT 12u /* no call returns it */
#define ZANTOR_ED_FAILURE 13u
#define ZANTOR_ED_OUT_OF_ORDER 14u
#define ZANTOR_ED_WRONG_THREAD 15u

/* Renderers (ZantorEd_QueryRenderers answers a mask of bit 0 and bit 1). */
#define ZANTOR_ED_RENDERER_SOFTWARE 1u
#define ZANTOR_ED_RENDERER_GPU 2u /* a windowless SDL GPU device */

/* Scene states of tEdGeometrySizes. */
#define ZANTOR_ED_SCENE_NONE 0u
#define ZANTOR_ED_SCENE_LOADED 1u
#define ZANTOR_ED_SCENE_LOAD_FAILED 2u

/* Record versions. */
#define ZANTOR_ED_BOOTSTRAP_INFO_VERSION 1u
#define ZANTOR_ED_INIT_INFO_VERSION 1u
#define ZANTOR_ED_GRAPHICS_SETTINGS_VERSION 2u
#define ZANTOR_ED_CAMERA_STATE_VERSION 1u
#define ZANTOR_ED_OVERLAY_STATE_VERSION 3u
#define ZANTOR_ED_REFERENCE_MESH_VERSION 1u
#define ZANTOR_ED_GEOMETRY_SIZES_VERSION 1u
#define ZANTOR_ED_TOWER_INFO_VERSION 1u

/* Overlay flags (tEdOverlayState.uiFlags). */
#define ZANTOR_ED_OVERLAY_CLASS_FILTER 0x1u     /* surface classes in uiClassMask are shown */
#define ZANTOR_ED_OVERLAY_CLASS_HIGHLIGHT 0x2u  /* classes in uiHighlightClassMask are highlighted */
#define ZANTOR_ED_OVERLAY_SELECTION 0x4u        /* the chunks iSelectionStart..iSelectionEnd */
#define ZANTOR_ED_OVERLAY_LANES 0x8u            /* lane lines 0..3 */
#define ZANTOR_ED_OVERLAY_AI_LINE 0x10u         /* the computer drivers' line */
#define ZANTOR_ED_OVERLAY_FLAGGED_SIGNS 0x40u   /* a sign on every flagged chunk */
#define ZANTOR_ED_OVERLAY_MOVING_SIGNS 0x80u    /* a sign on the chunk of every moving section */
#define ZANTOR_ED_OVERLAY_TEST_CAR 0x100u       /* on chunk iSelectionStart (0 without one), lane uiTestCarAiLine */
#define ZANTOR_ED_OVERLAY_REFERENCE_MESH 0x200u
#define ZANTOR_ED_OVERLAY_TEST_CAR_REVERSED 0x400u
#define ZANTOR_ED_OVERLAY_TEST_CAR_ALTERNATE 0x800u /* the design's alternate texture pack */
#define ZANTOR_ED_OVERLAY_TOWERS 0x1000u            /* also shows surface class 13 */
#define ZANTOR_ED_OVERLAY_OPEN_LINES 0x2000u        /* lines stop at the last chunk */
#define ZANTOR_ED_OVERLAY_DEFINED_FLAGS 0x3FDFu

/* Reference mesh flags (tEdReferenceMesh.uiFlags). */
#define ZANTOR_ED_MESH_HAS_NORMALS 0x1u /* else the core computes them */
#define ZANTOR_ED_MESH_EDGES 0x2u       /* drawn as edges */

/* 12 bytes. */
typedef struct tZantorEdBootstrapInfo {
  uint32_t uiSize;    /* 0 */
  uint32_t uiVersion; /* 4 */
  uint32_t uiFlags;   /* 8: must be 0 */
} tZantorEdBootstrapInfo;

/* 24 bytes. */
typedef struct tZantorEdInitInfo {
  uint32_t uiSize;                  /* 0 */
  uint32_t uiVersion;               /* 4 */
  const char* szAssetRoot;          /* 8: the data folder; required, copied */
  uint32_t uiPreferredRenderer;     /* 16: 1 software, 2 windowless GPU */
  uint32_t uiAllowSoftwareFallback; /* 20: 1: a GPU renderer that cannot be made gives way to software */
} tZantorEdInitInfo;

/* 44 bytes. */
typedef struct tEdGraphicsSettings {
  uint32_t uiSize;               /* 0 */
  uint32_t uiVersion;            /* 4 */
  uint32_t uiRenderer;           /* 8: 1 or 2 */
  uint32_t uiAntiAliasing;       /* 12: 0..3 off, 2x, 4x, 8x */
  uint32_t uiAnisotropy;         /* 16: 0..3 */
  uint32_t uiTextureFilter;      /* 20: 0..2 */
  uint32_t uiTrilinear;          /* 24: 0..1 */
  uint32_t uiTransparentBorders; /* 28: 0..1 */
  float fDrawDistance;           /* 32: 0..1 */
  float fLodBias;                /* 36: -4..4 */
  uint32_t uiHighResolution;     /* 40: 0..1, software only: 640x400 instead of 320x200 */
} tEdGraphicsSettings;

/* 28 bytes. Yaw 0 looks along +x, 90 along +y; world z is up. */
typedef struct tEdCameraState {
  uint32_t uiSize;     /* 0 */
  uint32_t uiVersion;  /* 4 */
  float fX;            /* 8 */
  float fY;            /* 12 */
  float fZ;            /* 16 */
  float fYawDegrees;   /* 20 */
  float fPitchDegrees; /* 24 */
} tEdCameraState;

/* 36 bytes. */
typedef struct tEdOverlayState {
  uint32_t uiSize;               /* 0 */
  uint32_t uiVersion;            /* 4 */
  uint32_t uiFlags;              /* 8: ZANTOR_ED_OVERLAY_* */
  int32_t iSelectionStart;       /* 12: chunk, -1 none */
  int32_t iSelectionEnd;         /* 16: chunk, -1 none */
  uint32_t uiClassMask;          /* 20: surface classes 0..13 */
  uint32_t uiHighlightClassMask; /* 24 */
  uint32_t uiTestCarDesign;      /* 28: below 14 */
  uint32_t uiTestCarAiLine;      /* 32: lane below 4 */
} tEdOverlayState;

/* 32 bytes: a reference mesh vertex and an exported track vertex. */
typedef struct tEdVertex {
  float fX, fY, fZ;    /* 0, 4, 8 */
  float fNx, fNy, fNz; /* 12, 16, 20 */
  float fU, fV;        /* 24, 28 */
} tEdVertex;

/* 104 bytes. */
typedef struct tEdReferenceMesh {
  uint32_t uiSize;               /* 0 */
  uint32_t uiVersion;            /* 4 */
  const tEdVertex* pVertices;    /* 8 */
  uint32_t uiVertexCount;        /* 16 */
  uint32_t uiPadding0;           /* 20 */
  const uint32_t* pIndices;      /* 24: may be null: the vertices then are the triangles */
  uint32_t uiIndexCount;         /* 32 */
  uint32_t uiPadding1;           /* 36 */
  const uint8_t* pTexturePixels; /* 40: RGBA8 rows, may be null */
  uint32_t uiTextureWidth;       /* 48 */
  uint32_t uiTextureHeight;      /* 52 */
  uint32_t uiTextureStride;      /* 56: bytes per row */
  float fTranslation[3];         /* 60 */
  float fRotationDegrees[3];     /* 72: about z, then y, then x */
  float fScale[3];               /* 84 */
  uint32_t uiFlags;              /* 96: ZANTOR_ED_MESH_* */
  uint32_t uiReserved;           /* 100 */
} tEdReferenceMesh;

/* 48 bytes, filled by the core. */
typedef struct tEdGeometrySizes {
  uint32_t uiSize;           /* 0: 48 */
  uint32_t uiVersion;        /* 4: 1 */
  uint32_t uiEpoch;          /* 8: pass it to ZantorEd_FillGeometry */
  uint32_t uiLoadCounter;    /* 12 */
  uint32_t uiSceneState;     /* 16: ZANTOR_ED_SCENE_* */
  uint32_t uiVertexCount;    /* 20 */
  uint32_t uiIndexCount;     /* 24 */
  uint32_t uiPrimitiveCount; /* 28 */
  uint32_t uiMaterialCount;  /* 32 */
  uint32_t uiVertexSize;     /* 36: 32 */
  uint32_t uiPrimitiveSize;  /* 40: 28 */
  uint32_t uiMaterialSize;   /* 44: 40 */
} tEdGeometrySizes;

/* 28 bytes: one quad of the track (six indices from uiFirstIndex). */
typedef struct tEdPrimitive {
  uint32_t uiFirstIndex;     /* 0 */
  uint32_t uiIndexCount;     /* 4: 6 */
  uint32_t uiOwner;          /* 8: the chunk the surface belongs to (0xFFFFFFFF none) */
  int32_t iMaterial;         /* 12 */
  int32_t iSecondMaterial;   /* 16: the back face's material, -1 none */
  uint16_t uSurfaceKind;     /* 20: the surface class 0..13 */
  uint16_t uSurfacePart;     /* 22 */
  uint16_t uFlags;           /* 24: bit 0 shaded or direct tile, bit 1 two-sided */
  uint16_t uZero;            /* 26 */
} tEdPrimitive;

/* 40 bytes. Kinds: 0 textured tile, 1 double-width tile, 2 flat colour, 3 shade level. */
typedef struct tEdMaterial {
  uint32_t uiKind;        /* 0 */
  uint32_t uiTextureSet;  /* 4 */
  uint32_t uiTile;        /* 8 */
  uint32_t uiColour;      /* 12 */
  uint32_t uiShadeLevel;  /* 16 */
  uint32_t uiFlags;       /* 20 */
  float fTileWidth;       /* 24: fractions of the texture set's atlas */
  float fTileHeight;      /* 28 */
  float fTileX;           /* 32 */
  float fTileY;           /* 36 */
} tEdMaterial;

/* 36 bytes, filled by the core. */
typedef struct tEdTowerInfo {
  uint32_t uiSize;        /* 0: 36 */
  uint32_t uiVersion;     /* 4: 1 */
  int32_t iChunk;         /* 8 */
  float fPosition[3];     /* 12 */
  float fChunkCentre[3];  /* 24 */
} tEdTowerInfo;

ZANTOR_ED_STATIC_ASSERT(sizeof(void*) == 8, "the interface has 64-bit pointers");
ZANTOR_ED_STATIC_ASSERT(sizeof(tZantorEdBootstrapInfo) == 12, "tZantorEdBootstrapInfo is 12 bytes");
ZANTOR_ED_STATIC_ASSERT(sizeof(tZantorEdInitInfo) == 24, "tZantorEdInitInfo is 24 bytes");
ZANTOR_ED_STATIC_ASSERT(offsetof(tZantorEdInitInfo, uiPreferredRenderer) == 16, "tZantorEdInitInfo layout");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdGraphicsSettings) == 44, "tEdGraphicsSettings is 44 bytes");
ZANTOR_ED_STATIC_ASSERT(offsetof(tEdGraphicsSettings, fDrawDistance) == 32, "tEdGraphicsSettings layout");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdCameraState) == 28, "tEdCameraState is 28 bytes");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdOverlayState) == 36, "tEdOverlayState is 36 bytes");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdVertex) == 32, "tEdVertex is 32 bytes");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdReferenceMesh) == 104, "tEdReferenceMesh is 104 bytes");
ZANTOR_ED_STATIC_ASSERT(offsetof(tEdReferenceMesh, pIndices) == 24, "tEdReferenceMesh layout");
ZANTOR_ED_STATIC_ASSERT(offsetof(tEdReferenceMesh, pTexturePixels) == 40, "tEdReferenceMesh layout");
ZANTOR_ED_STATIC_ASSERT(offsetof(tEdReferenceMesh, fTranslation) == 60, "tEdReferenceMesh layout");
ZANTOR_ED_STATIC_ASSERT(offsetof(tEdReferenceMesh, uiFlags) == 96, "tEdReferenceMesh layout");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdGeometrySizes) == 48, "tEdGeometrySizes is 48 bytes");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdPrimitive) == 28, "tEdPrimitive is 28 bytes");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdMaterial) == 40, "tEdMaterial is 40 bytes");
ZANTOR_ED_STATIC_ASSERT(sizeof(tEdTowerInfo) == 36, "tEdTowerInfo is 36 bytes");

/* Results. Each call below names the codes it returns besides
 * ZANTOR_ED_OK (0). A record whose version is not the one above gives 2
 * and one smaller than that version's size 1, wherever a call takes one.
 * Every call after ZantorEd_Shutdown in this list also returns
 * ZANTOR_ED_NOT_INITIALIZED (3) before ZantorEd_Init succeeded (or after
 * ZantorEd_Shutdown) and ZANTOR_ED_WRONG_THREAD (15) off the render worker. */

/* Main thread. 15 off it; 1 for a null record or uiFlags not 0; 13 when
 * SDL's video cannot start. Once bootstrapped, 0 without doing anything. */
ZANTOR_ED_API uint32_t ZantorEd_Bootstrap(const tZantorEdBootstrapInfo* pInfo);
/* 15 off the bootstrap thread; 14 while a worker is initialised. */
ZANTOR_ED_API uint32_t ZantorEd_Teardown(void);

/* The render worker. ZantorEd_Init: 15 on the bootstrap thread or another
 * worker's; 14 before ZantorEd_Bootstrap or when it already succeeded; 1
 * for a null record, no asset root, a renderer other than 1 or 2 or a
 * fallback flag above 1; 10 when the root cannot be copied (retry on the
 * same worker). ZantorEd_Shutdown: 15 on the bootstrap thread or another
 * worker's; 14 without an initialisation to release. */
ZANTOR_ED_API uint32_t ZantorEd_Init(const tZantorEdInitInfo* pInfo);
ZANTOR_ED_API uint32_t ZantorEd_Shutdown(void);
/* Mask of ZANTOR_ED_RENDERER_* bits; 0 when called out of turn. */
ZANTOR_ED_API uint32_t ZantorEd_QueryRenderers(void);
/* 1 for a renderer other than 1 or 2; 4 when the windowless GPU renderer
 * cannot be made; 9 when switching failed and software was kept; 10. */
ZANTOR_ED_API uint32_t ZantorEd_SetRenderer(uint32_t uiRenderer);
/* 1 for a null record or a field out of range; otherwise as
 * ZantorEd_SetRenderer (a GPU renderer that cannot be made falls back to
 * software). */
ZANTOR_ED_API uint32_t ZantorEd_SetGraphicsSettings(const tEdGraphicsSettings* pSettings);
/* An absolute track path; its texture packs and palette are found in the
 * document root, then the fallback root (empty: the document root), which
 * ZantorEd_LoadTrack takes from ZantorEd_Init. 1 for a missing path or
 * root, a relative path or a root of 260 characters or more, before the
 * file is read (the scene stays as it was). Failures after that drop the
 * scene (state ZANTOR_ED_SCENE_LOAD_FAILED): 11 for a file or asset that
 * cannot be read (missing, a folder, a pipe), 8 for a malformed track, 10,
 * 4 when no renderer can be made, 13 otherwise. */
ZANTOR_ED_API uint32_t ZantorEd_LoadTrack(const char* szTrackPath, const char* szDocumentRoot);
ZANTOR_ED_API uint32_t ZantorEd_LoadTrackWithFallback(const char* szTrackPath, const char* szDocumentRoot,
                                                      const char* szFallbackRoot);
ZANTOR_ED_API uint32_t ZantorEd_UnloadTrack(void);
/* 1 for a null record or a position or angle that is not finite. */
ZANTOR_ED_API uint32_t ZantorEd_SetCamera(const tEdCameraState* pCam);
/* Runs the moving sections 0..256 ticks. 5 without a loaded track; 1 for
 * more than 256 ticks; 10 or 13 when the track's geometry cannot be made. */
ZANTOR_ED_API uint32_t ZantorEd_AdvanceStunt(uint32_t uiTicks);
/* Renders the view into RGBA8 pixels (red, green, blue, alpha bytes), the
 * picture fitted and centred. uiRowStride and uiBufferSize are bytes and
 * must lie below 2^31; uiFlags must be 0. 1 for a buffer that breaks these
 * rules; 5 without a loaded track; 4 when the renderer is gone; 13 when the
 * picture cannot be read back. */
ZANTOR_ED_API uint32_t ZantorEd_RenderRGBA8(uint8_t* pPixels, uint32_t uiBufferSize, uint32_t uiRowStride,
                                            uint32_t uiWidth, uint32_t uiHeight, uint32_t uiFlags);
/* 1 for a null record, undefined flags, class masks above 0x3FFF or a test
 * car design or lane out of range. */
ZANTOR_ED_API uint32_t ZantorEd_SetOverlayState(const tEdOverlayState* pState);
/* Copies the mesh (and its texture); a vertex count of 0 removes it. The
 * record must be exactly 104 bytes (2 for a larger one); 1 for a null
 * record, indices that are no triangles or lie outside the vertices, or a
 * texture whose sizes do not fit its pixels; 10. */
ZANTOR_ED_API uint32_t ZantorEd_SetReferenceMesh(const tEdReferenceMesh* pMesh);
/* Reads a triangle OBJ file as the reference mesh, placed and textured as
 * pPlacement says (its vertex and index fields are not read; null: no
 * texture, no turn, scale 1). The placement follows the rules of
 * ZantorEd_SetReferenceMesh (2 for a record that is not exactly 104 bytes),
 * checked before the file is read. 1 for no path or a file that is no
 * triangle OBJ (the text names the line); 11 for a file that cannot be
 * opened or read (missing, a folder, a pipe, a device); 10. */
ZANTOR_ED_API uint32_t ZantorEd_LoadReferenceObj(const char* szObjPath, const tEdReferenceMesh* pPlacement);
/* 1 for a null record. Without a loaded track (or when its geometry cannot
 * be made) the counts are 0. */
ZANTOR_ED_API uint32_t ZantorEd_QueryGeometrySizes(tEdGeometrySizes* pSizesOut);
/* 1 for a null pointer or (ZantorEd_QueryTower) an index not below the
 * count; 5 without a loaded track. */
ZANTOR_ED_API uint32_t ZantorEd_QueryTowerCount(uint32_t* puiCountOut);
ZANTOR_ED_API uint32_t ZantorEd_QueryTower(uint32_t uiIndex, tEdTowerInfo* pInfoOut);
/* Capacities count elements. Buffers the scene needs none of may be null.
 * 5 without a loaded track; 6 for an epoch that is not the current one; 1
 * for a missing buffer the scene needs; 7 for a capacity below its count;
 * 10 or 13 when the geometry cannot be made. */
ZANTOR_ED_API uint32_t ZantorEd_FillGeometry(uint32_t uiEpoch, tEdVertex* pVertices, uint32_t uiVertexCapacity,
                                             uint32_t* pIndices, uint32_t uiIndexCapacity,
                                             tEdPrimitive* pPrimitives, uint32_t uiPrimitiveCapacity,
                                             tEdMaterial* pMaterials, uint32_t uiMaterialCapacity);

/* The text of the calling thread's last failure ("" after a success); the
 * bootstrap thread gets a fixed text instead while the core is initialised. */
ZANTOR_ED_API const char* ZantorEd_GetLastError(void);

#ifdef __cplusplus
}
#endif

#endif
