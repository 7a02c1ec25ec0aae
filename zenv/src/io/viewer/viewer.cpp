// The image viewer over its backend; the headless backend.

#include "zenv/io/viewer.h"

#include <stdexcept>

#include "core/system/raise.h"
#include "zenv/io/viewer_backend.h"

namespace zenv {

namespace {

// Checks images, keeps the list of frames and the window mode, and passes every display request to
// one backend shared by all viewers in the process. Until a backend is installed, requests reach
// the base class object, whose methods show nothing and report no key. Image checks run before the
// forwarding call, so a bad image raises the same error with or without a display.
const char kFile[] = ZN_SOURCE_FILE;

ViewerBackend g_headless;
ViewerBackend* g_backend = nullptr;

// Looked up on each call, so viewers that already exist follow a change of backend.
ViewerBackend& backend() { return g_backend ? *g_backend : g_headless; }

void check_image(const Mat& image, const char* func) {
    if (image.empty() || image.dims != 2)
        detail::throw_library_error<exceptions::ArgumentsError>("the image to show is empty or not 2-D", func, kFile,
                                                                __LINE__);
    const int cn = image.channels();
    if (cn != 1 && cn != 3 && cn != 4)
        detail::throw_library_error<exceptions::ArgumentsError>(
            "an image to show has 1, 3 or 4 channels, not " + std::to_string(cn), func, kFile, __LINE__);
}

}  // namespace

ViewerBackend::~ViewerBackend() {}
void ViewerBackend::set_win_mode(int) {}
void ViewerBackend::show_single_image(const std::string&, const Mat&, std::size_t, bool, int) {}
void ViewerBackend::show_frames(const std::string&, const std::vector<Mat>&, double, bool, std::size_t, std::size_t,
                                bool, int) {}
void ViewerBackend::destroy_all_windows() {}
void ViewerBackend::imshow(const std::string&, const Mat&, int) {}
int ViewerBackend::wait_key(int) { return -1; }

// Only the pointer is stored and nothing here deletes it, so the backend must outlive its use.
// Null brings back the headless one; the returned pointer lets a caller restore the previous
// backend.
ViewerBackend* set_viewer_backend(ViewerBackend* b) {
    ViewerBackend* old = g_backend;
    g_backend = b;
    return old;
}

ImageViewer::ImageViewer() : frames(), win_mode(kWindowAutoSize) {}

ImageViewer::~ImageViewer() {}

void ImageViewer::set_win_mode(WindowMode mode) {
    win_mode = mode;
    backend().set_win_mode(mode);
}

void ImageViewer::show_single_image(const std::string& win_name, const Mat& image, size_t wait_ms, bool destroy) {
    check_image(image, "zenv::ImageViewer::show_single_image");
    backend().show_single_image(win_name, image, wait_ms, destroy, win_mode);
}

void ImageViewer::add_frame(const Mat& frame) { frames.push_back(frame); }

Mat ImageViewer::pop_frame() {
    if (frames.empty()) throw std::out_of_range("ImageViewer::pop_frame: the viewer has no frame");
    // Taken before pop_back, which destroys the element that back() refers to.
    Mat last = frames.back();
    frames.pop_back();
    return last;
}

size_t ImageViewer::frame_count() const { return frames.size(); }

bool ImageViewer::show_frames(const std::string& win_name, double fps, bool loop, size_t first, size_t last,
                              bool destroy) {
    // False for an empty range or one that starts past the last frame. With 3 frames, first = 1
    // and last = 10, frames 1 and 2 are checked and the result is true.
    const bool any = first < last && first < frames.size();
    if (any) {
        for (size_t i = first; i < last && i < frames.size(); ++i)
            check_image(frames[i], "zenv::ImageViewer::show_frames");
    }
    // Called even when no frame is in range, and with last unclipped, so a backend must bound the
    // range itself.
    backend().show_frames(win_name, frames, fps, loop, first, last, destroy, win_mode);
    return any;
}

void ImageViewer::destory_all_windows() { backend().destroy_all_windows(); }

void ImageViewer::imshow(const std::string& win_name, const Mat& image, WindowMode mode) {
    check_image(image, "zenv::ImageViewer::imshow");
    // Uses the mode of this call; the stored win_mode is neither read nor changed.
    backend().imshow(win_name, image, mode);
}

int ImageViewer::wait_key(int delay) { return backend().wait_key(delay); }

}  // namespace zenv
