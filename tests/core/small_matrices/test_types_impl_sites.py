"""The check sites of the Matx and Vec code: each row of the table names the
condition exactly as the code at its line tests it."""
import os
import re

import pytest

from tests.helpers import ROOT

ROW = re.compile(r'^ZN_CHECK_SITE\("core/impl/types\.impl",\s*(\d+),\s*"([^"]*)",\s*"(zenv::(?:Matx|Vec)<\{\}>::[^"]*)"\)')


def rows():
    with open(os.path.join(ROOT, "core", "check_sites.def")) as f:
        return [m.groups() for m in map(ROW.match, f) if m]


def test_all_sites_are_listed():
    assert [int(r[0]) for r in rows()] == [456, 464, 472, 480, 488, 497, 506, 515, 525, 535, 545, 556, 573,
                                           665, 672, 691, 698, 706, 714, 952, 990, 997, 1004, 1012, 1019]


@pytest.mark.parametrize("line,condition,function", rows())
def test_condition_is_the_tested_expression(line, condition, function):
    with open(os.path.join(ROOT, "core", "impl", "types.impl")) as f:
        text = f.read().splitlines()[int(line) - 1]
    macro = "ZN_MATX_CHECK" if function.startswith("zenv::Matx") else "ZN_VEC_CHECK"
    assert text.strip() == "%s(%s);" % (macro, condition)
