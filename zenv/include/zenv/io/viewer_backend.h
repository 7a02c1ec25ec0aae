#pragma once

// Where the image viewer's showing goes (C++ only). The library installs a
// headless backend: every call does nothing and wait_key returns -1.
// Another backend (a display, or a test's recorder) is installed with
// set_viewer_backend; it sees every call with all its arguments, the
// defaults of the shorter forms filled in, after the viewer has checked
// the image.

#include <cstddef>
#include <string>
#include <vector>

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS ViewerBackend {
public:
    virtual ~ViewerBackend();
    virtual void set_win_mode(int mode);
    virtual void show_single_image(const std::string& win_name, const Mat& image, std::size_t wait_ms, bool destroy,
                                   int mode);
    virtual void show_frames(const std::string& win_name, const std::vector<Mat>& frames, double fps, bool loop,
                             std::size_t first, std::size_t last, bool destroy, int mode);
    virtual void destroy_all_windows();
    virtual void imshow(const std::string& win_name, const Mat& image, int mode);
    virtual int wait_key(int delay);
};

// Installs `backend` (null: the headless one) and returns the previous one
// (null when it was the headless one). The caller keeps the backend alive.
ZENV_EXPORTS ViewerBackend* set_viewer_backend(ViewerBackend* backend);

}  // namespace zenv
