"""Template matching on rendered 1280 x 1024 8-bit scenes (tests/inspection/
scenes.py), one thread on both sides. The rows come with the matchers."""


def cases():
    return []
