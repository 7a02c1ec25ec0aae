"""Example inspection program: what the vision library reports about itself,
and a NumPy image handed to it as a Mat.

    bash scripts/run_example.sh
"""
import numpy as np

import pyzenv


DEPTHS = {getattr(pyzenv, "DepthTypes_kDepth_" + d): d for d in ("U8", "S8", "U16", "S16", "S32", "F32", "F64")}


def describe(name, mat):
    # channels and depth as the module reports them for an input array
    arr = pyzenv._InputArray(mat)
    print("%-40s rows=%d cols=%d channels=%d depth=%s" % (
        name, mat.rows, mat.cols, arr.channels(), DEPTHS.get(arr.depth(), arr.depth())))


def main():
    print("zenv %s (major %d, minor %d, revision %d)" % (
        pyzenv.get_version_string(), pyzenv.get_version_major(),
        pyzenv.get_version_minor(), pyzenv.get_version_revision()))
    print("threads: %d of at most %d; this thread's pool index: %d" % (
        pyzenv.get_thread_num(), pyzenv.get_thread_maximum_num(), pyzenv.get_thread_id()))
    print("vector extensions (SSE4.1/4.2, POPCNT, AVX, AVX2): %s" % (
        "available" if pyzenv.check_cpu_intrins() else "not available"))

    start = pyzenv.get_tick_count()

    # A synthetic 480 x 640 part image: a grey gradient with a bright square.
    grey = np.tile(np.arange(640, dtype=np.uint16) * 255 // 639, (480, 1)).astype(np.uint8)
    grey[180:300, 260:380] = 255
    colour = np.dstack([grey, grey // 2, 255 - grey])

    describe("grey image", pyzenv.from_numpy(grey))
    describe("colour image", pyzenv.from_numpy(colour))
    describe("every other column", pyzenv.from_numpy(grey[:, ::2]))
    # A 16-bit array reaches the Mat as 8-bit values modulo 256 (like NumPy's
    # astype(np.uint8)); scale it first to keep its range.
    depth_map = grey.astype(np.uint16) * 4
    describe("16-bit depth map (values modulo 256)", pyzenv.from_numpy(depth_map))
    describe("16-bit depth map scaled to 8 bits", pyzenv.from_numpy((depth_map >> 2).astype(np.uint8)))

    seconds = (pyzenv.get_tick_count() - start) / pyzenv.get_tick_frequency()
    print("converted five images in %.3f ms" % (seconds * 1e3))


if __name__ == "__main__":
    main()
