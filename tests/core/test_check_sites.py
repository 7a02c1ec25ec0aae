"""Every row of the check-site table names a line of its header where a check
stands, so the line numbers that failed checks report are real lines."""
import os
import re

import pytest

from tests.helpers import ROOT

ROW = re.compile(r'^ZN_CHECK_SITE\("([^"]+)",\s*(\d+),\s*"((?:[^"\\]|\\.)*)",\s*"((?:[^"\\]|\\.)*)"\)\s*$')


def rows():
    with open(os.path.join(ROOT, "core", "check_sites.def")) as f:
        return [ROW.match(line).groups() for line in f if line.startswith("ZN_CHECK_SITE(")]


def test_every_row_is_understood():
    with open(os.path.join(ROOT, "core", "check_sites.def")) as f:
        listed = [line for line in f if line.startswith("ZN_CHECK_SITE(")]
    assert len(rows()) == len(listed) >= 2


@pytest.mark.parametrize("path,line,condition,function", rows())
def test_site_stands_on_its_line(path, line, condition, function):
    with open(os.path.join(ROOT, path)) as f:
        text = f.read().splitlines()
    assert int(line) <= len(text)
    site = text[int(line) - 1]
    assert re.search(r"\bZN_\w*CHECK\w*\(", site), "%s:%s is not a check: %r" % (path, line, site)
