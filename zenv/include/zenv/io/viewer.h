#pragma once

// The image viewer: a list of frames and a window mode, shown through the
// viewer backend (zenv/io/viewer_backend.h). The library's own backend is
// headless: it shows nothing, opens no window and reads no environment
// variable; wait_key returns -1 at once. The showing members check their
// image (a non-empty 2-D matrix of 1, 3 or 4 channels) and raise
// ArgumentsError for any other; show_frames returns whether a frame lies in
// [first, last).

#include <cstddef>
#include <string>
#include <vector>

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS ImageViewer {
public:
    enum WindowMode { kWindowNormal = 0, kWindowAutoSize = 1 };

    ImageViewer();
#ifndef SWIG
    // Copies share the frames' pixels as Mat copies do. Exported by the
    // module.
    ImageViewer(const ImageViewer& other);
    ImageViewer& operator=(const ImageViewer& other);
#endif
    ~ImageViewer();

    void set_win_mode(WindowMode mode);
    void show_single_image(const std::string& win_name, const Mat& image, size_t wait_ms = 0, bool destroy = false);
    void add_frame(const Mat& frame);
    // Takes the last frame out; raises std::out_of_range when there is none.
    Mat pop_frame();
    size_t frame_count() const;
    bool show_frames(const std::string& win_name, double fps = 30.0, bool loop = false, size_t first = 0,
                     size_t last = 2147483647, bool destroy = false);
    static void destory_all_windows();
    static void imshow(const std::string& win_name, const Mat& image, WindowMode mode = kWindowAutoSize);
    static int wait_key(int delay = 0);

private:
#ifndef SWIG
    std::vector<Mat> frames;
    WindowMode win_mode;
#endif
};

#ifndef SWIG
__attribute__((used)) inline ImageViewer::ImageViewer(const ImageViewer& other)
    : frames(other.frames), win_mode(other.win_mode) {}

__attribute__((used)) inline ImageViewer& ImageViewer::operator=(const ImageViewer& other) {
    if (this != &other) frames = other.frames;
    win_mode = other.win_mode;
    return *this;
}
#endif

}  // namespace zenv
