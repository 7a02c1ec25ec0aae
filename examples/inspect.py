"""Example inspection program: what the vision library reports about itself,
and a NumPy image handed to it as a Mat.

    bash scripts/run_example.sh
"""
import os
import sys

# This file shares its name with a standard-library module: keep its own folder
# off the import path so that "import inspect" anywhere finds the real one.
if sys.path and os.path.abspath(sys.path[0]) == os.path.dirname(os.path.abspath(__file__)):
    del sys.path[0]

import numpy as np  # noqa: E402

import pyzenv  # noqa: E402


def describe(name, mat):
    channels = ((mat.flags >> 3) & 0x1FF) + 1
    print("%-22s rows=%d cols=%d channels=%d" % (name, mat.rows, mat.cols, channels))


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
    describe("16-bit depth map", pyzenv.from_numpy(grey.astype(np.uint16) * 4))

    seconds = (pyzenv.get_tick_count() - start) / pyzenv.get_tick_frequency()
    print("converted four images in %.3f ms" % (seconds * 1e3))


if __name__ == "__main__":
    main()
