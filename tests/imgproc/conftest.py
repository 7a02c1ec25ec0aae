"""Fixtures of the image-processing tests."""
import pytest

from tests.core.expr_helpers import Inputs


@pytest.fixture
def mat():
    """Mats over NumPy arrays that stay alive for the test."""
    return Inputs()


@pytest.fixture
def img():
    """Mats over NumPy arrays that stay alive for the test."""
    return Inputs()
