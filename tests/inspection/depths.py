"""The depths the known answers of the calipers, the finders, the edge
widths and the inspections run on: one scene, given in 8-bit grey levels
(with its noise in 8-bit levels), made as 8U, as 16U scaled by 257 and in a
narrow 12-bit range (x 16), and as 32F in 0-255 and in 0-1. Where the scene
fills its depth's range (8U 0-255, 16U 0-65535, 32F in its own values: the
8-bit numbers) the tools keep their defaults; on the narrow rows the grey
settings are set in the image's own values, as a user of such images sets
them (docs/architecture/calipers.md, "Grey units")."""
import numpy as np

import pyzenv
from tests.core.expr_helpers import over


class Depth:
    def __init__(self, name, dtype, scale):
        self.name, self.dtype, self.scale = name, np.dtype(dtype), scale
        self.unit = 257.0 if self.dtype == np.uint16 else 1.0   # one 8-bit level in the depth's values
        self.narrow = scale != self.unit

    def __repr__(self):
        return self.name

    def image(self, values, noise=0.0, seed=0):
        """8-bit grey levels (with Gaussian noise of the given sigma in 8-bit
        levels, seeded as the 8U scenes are) in this depth: scaled, then
        rounded and clipped for the integer depths."""
        v = np.asarray(values, float)
        if noise:
            v = v + np.random.default_rng(seed).normal(0.0, noise, v.shape)
        v = v * self.scale
        if self.dtype.kind == "f":
            return v.astype(self.dtype)
        return np.clip(np.rint(v), 0, np.iinfo(self.dtype).max).astype(self.dtype)

    def scene(self, part, noise=2.0, seed=0, dark=60.0, contrast=100.0):
        """dark + contrast * part, as edge_scenes.scene, in this depth."""
        return self.image(dark + contrast * np.asarray(part, float), noise, seed)

    def mat(self, a):
        """A Mat holding a copy of the array."""
        return over(np.ascontiguousarray(a)).clone()

    def tune(self, tool):
        """On a narrow row: the grey settings of a tool in the image's own
        values, nothing elsewhere; returns the tool. The contrast threshold
        of 5 levels and the contrast function's ramp to 255 levels; a tool
        with score parameters (a score threshold of 20: edges of 51 levels
        and more) takes that level as its contrast threshold and a score
        threshold of 0, a share of the depth's range having no fitting
        whole percent on such rows."""
        if not self.narrow:
            return tool
        scored = hasattr(tool, "get_edge_score_param")
        for name in ("set_contrast_threshold", "set_edge_threshold"):
            if hasattr(tool, name):
                getattr(tool, name)((51.0 if scored else 5.0) * self.scale)
        if hasattr(tool, "set_function_contrast"):
            assert tool.set_function_contrast(0.0, 0.0, 255.0 * self.scale, 1.0, 1.0)
        if scored:
            params = tool.get_edge_score_param()
            single = params.get_single_edge_score_param() if hasattr(params, "get_single_edge_score_param") else params
            single.set_score_threshold(0)
            if single is not params:
                params.set_single_edge_score_param(single)
            assert tool.set_edge_score_param(params)
        return tool


DEPTHS = [Depth("8U", np.uint8, 1.0), Depth("16U", np.uint16, 257.0), Depth("16U 12-bit", np.uint16, 16.0),
          Depth("32F", np.float32, 1.0), Depth("32F 0-1", np.float32, 1 / 255)]
