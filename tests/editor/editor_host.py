"""A second host of the editor interface, in Python with ctypes: it loads
libzantor_editor.so as an editor written in another language would, boots
the engine on its main thread, initialises it on a worker thread, loads a
generated track, renders one 320x200 frame and checks that the frame shows
a picture.

    python3 editor_host.py LIBRARY DATA_ROOT
"""

import ctypes
import os
import sys
import threading

RENDERER_SOFTWARE = 1


class BootstrapInfo(ctypes.Structure):
    _fields_ = [("uiSize", ctypes.c_uint32), ("uiVersion", ctypes.c_uint32), ("uiFlags", ctypes.c_uint32)]


class InitInfo(ctypes.Structure):
    _fields_ = [("uiSize", ctypes.c_uint32), ("uiVersion", ctypes.c_uint32), ("szAssetRoot", ctypes.c_char_p),
                ("uiPreferredRenderer", ctypes.c_uint32), ("uiAllowSoftwareFallback", ctypes.c_uint32)]


class CameraState(ctypes.Structure):
    _fields_ = [("uiSize", ctypes.c_uint32), ("uiVersion", ctypes.c_uint32), ("fX", ctypes.c_float),
                ("fY", ctypes.c_float), ("fZ", ctypes.c_float), ("fYawDegrees", ctypes.c_float),
                ("fPitchDegrees", ctypes.c_float)]


class TowerInfo(ctypes.Structure):
    _fields_ = [("uiSize", ctypes.c_uint32), ("uiVersion", ctypes.c_uint32), ("iChunk", ctypes.c_int32),
                ("fPosition", ctypes.c_float * 3), ("fChunkCentre", ctypes.c_float * 3)]


def main():
    library_path, data_root = sys.argv[1], sys.argv[2]
    # Wrong-thread reports would prompt on standard input; this host makes
    # none, and must never wait for an answer.
    os.environ.setdefault("SDL_ASSERT", "ignore")
    # Without a display the engine boots on SDL's dummy video driver.
    if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
        os.environ["SDL_VIDEO_DRIVER"] = "dummy"
    ed = ctypes.CDLL(library_path)
    for name in ("ZantorEd_Bootstrap", "ZantorEd_Teardown", "ZantorEd_Init", "ZantorEd_Shutdown",
                 "ZantorEd_LoadTrack", "ZantorEd_SetCamera", "ZantorEd_RenderRGBA8", "ZantorEd_QueryTower",
                 "ZantorEd_QueryTowerCount"):
        getattr(ed, name).restype = ctypes.c_uint32
    ed.ZantorEd_GetLastError.restype = ctypes.c_char_p
    ed.ZantorEd_LoadTrack.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    ed.ZantorEd_RenderRGBA8.argtypes = [ctypes.c_void_p] + [ctypes.c_uint32] * 5
    assert ctypes.sizeof(BootstrapInfo) == 12 and ctypes.sizeof(InitInfo) == 24
    assert ctypes.sizeof(CameraState) == 28 and ctypes.sizeof(TowerInfo) == 36

    def call(name, *args):
        result = getattr(ed, name)(*args)
        if result != 0:
            raise SystemExit("%s gave %d: %s" % (name, result, ed.ZantorEd_GetLastError().decode()))

    boot = BootstrapInfo(12, 1, 0)
    call("ZantorEd_Bootstrap", ctypes.byref(boot))

    data = os.path.join(data_root, "DIDUDAR").encode()
    track = os.path.join(data_root, "TRACKS", "HILLS.TRK").encode()
    width, height = 320, 200
    pixels = (ctypes.c_uint8 * (width * height * 4))()
    failures = []

    def worker():
        try:
            info = InitInfo(24, 1, data, RENDERER_SOFTWARE, 0)
            call("ZantorEd_Init", ctypes.byref(info))
            call("ZantorEd_LoadTrack", track, data)
            tower = TowerInfo(36, 1)
            call("ZantorEd_QueryTower", 0, ctypes.byref(tower))
            centre = tower.fChunkCentre
            camera = CameraState(28, 1, centre[0], centre[1], centre[2] + 1500.0, 30.0, -20.0)
            call("ZantorEd_SetCamera", ctypes.byref(camera))
            call("ZantorEd_RenderRGBA8", pixels, len(pixels), width * 4, width, height, 0)
            call("ZantorEd_Shutdown")
        except SystemExit as stop:
            failures.append(str(stop))

    thread = threading.Thread(target=worker)
    thread.start()
    thread.join()
    call("ZantorEd_Teardown")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        return 1

    data_bytes = bytes(pixels)
    colours = {data_bytes[i:i + 3] for i in range(0, len(data_bytes), 4)}
    opaque = all(data_bytes[i] == 255 for i in range(3, len(data_bytes), 4))
    if len(colours) < 8 or not opaque:
        print("the frame is blank: %d colours, opaque %s" % (len(colours), opaque), file=sys.stderr)
        return 1
    print("python host: rendered %dx%d with %d colours" % (width, height, len(colours)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
