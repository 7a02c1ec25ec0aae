"""Shared fixtures of all test areas. The build tree's Python directory and
the repository root are put on the path by the pytest configuration in
pyproject.toml."""
