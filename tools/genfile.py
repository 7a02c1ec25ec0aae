"""Writing of generated files, shared by the generators under tools/."""
import os


def write_if_changed(path, text):
    """Writes `text` to `path` (its folder made first) unless the file already
    holds exactly that text, so an unchanged output keeps its time stamp and
    what depends on it is not rebuilt."""
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)
