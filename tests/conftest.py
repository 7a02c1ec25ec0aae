import os
import sys

BUILD_PYTHON = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "python")
if BUILD_PYTHON not in sys.path:
    sys.path.insert(0, BUILD_PYTHON)
