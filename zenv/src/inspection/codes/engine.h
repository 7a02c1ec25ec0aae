#pragma once

// The code-reading engine shared by the barcode readers and the 2-D code
// decoders. Rules in docs/architecture/codes.md.
//
// - locate.cpp: candidates of codes in a gray image, from blocks of strong
//   gradient: coherent blocks (one orientation) for 1-D codes, blocks strong
//   in two perpendicular orientations for 2-D codes.
// - crop.cpp: gray conversion, crops of rotated boxes (deskewed, margined,
//   inverted, mirrored, rescaled) with their map back into the image, light
//   and dark levels, module widths.
// - symbols.cpp: the symbology library's reader over a crop, and the
//   formats of the library's enumerations.
// - linear.cpp: the barcode pipeline over candidates or given boxes.
// - matrix.cpp: the 2-D code pipeline over candidates or given rings.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "zenv/core/mat.h"

namespace zenv {
namespace codes {

// Whether the processor has AVX2 (and POPCNT, which comes with it): the
// families of kernels below each pick their AVX2 build by it once per
// process, with a switch of their own to the baseline build (the same
// results either way).
inline bool has_avx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

// ---- Boxes and crops --------------------------------------------------------

// A rotated box in image coordinates: centre, extent along `angle` (radians,
// a positive angle turning +x toward +y) and across it.
struct Box {
    double cx = 0, cy = 0;
    double length = 0, across = 0;
    double angle = 0;
};

// The image as one 8-bit channel: an 8UC1 image itself, 8UC3 (BGR) and 8UC4
// (BGRA) converted. False for any other type or an empty image.
bool gray_of(const Mat& image, Mat& gray);

// Lets go of `gray` when it shares the image's pixels (gray_of of an 8UC1
// image), so that a reader keeps no caller's image alive between calls.
inline void release_shared(Mat& gray, const Mat& image) {
    if (!gray.empty() && gray.datastart == image.datastart) gray.release();
}

// A sampled crop and its affine map back: image x = m[0] u + m[1] v + m[2],
// image y = m[3] u + m[4] v + m[5] for crop pixel (u, v).
struct Crop {
    Mat image;
    double m[6] = {1, 0, 0, 0, 1, 0};
    // The box's extents along and across the crop's x axis (without the
    // margins), in image pixels.
    double length = 0, across = 0;

    void to_image(double u, double v, double& x, double& y) const {
        x = m[0] * u + m[1] * v + m[2];
        y = m[3] * u + m[4] * v + m[5];
    }
};

// How a box is cut out: `turn` (radians) is added to the box's angle, which
// then runs along the crop's x axis; `margin` pixels (of the image) on each
// side along x and `margin_across` across; `scale` crop pixels per image
// pixel; `rows` > 0 samples that many rows evenly over `span` (a share of the
// box's extent across) instead of a full raster; `mirror` flips x. Pixels
// beyond the image take `pad`. A crop beyond 2^22 pixels is refused.
struct CropLayout {
    double turn = 0;
    double margin = 0, margin_across = 0;
    double scale = 1;
    int rows = 0;
    double span = 0.8;
    bool mirror = false;
    uchar pad = 255;
};
bool sample_crop(const Mat& gray, const Box& box, const CropLayout& layout, Crop& crop);

// The dark and light levels of the pixels of a box (5th and 95th
// percentiles of its bounding rectangle within the image).
void levels(const Mat& gray, const Box& box, int& dark, int& light);

// 255 - v for every pixel, in place.
void invert(Mat& image);
// 255 - v for every pixel of `src` into `dst` (its storage reused when it
// has the size, `src` itself for in place; `src` 8UC1).
void invert_into(const Mat& src, Mat& dst);
// Stretches [lo, hi] to [0, 255] in place (nothing for hi <= lo).
void stretch(Mat& image, int lo, int hi);
// Each row in place as black and white about the midpoint of its lowest
// and highest values in its segment of three modules and the two beside it
// (of the row's, where they differ by less than a quarter of its range).
void threshold_rows(Mat& image, double module);
// The same from the rows of `src` (8UC1) into `dst` (`src` itself for in
// place).
void threshold_rows(const Mat& src, Mat& dst, double module);
// Each row in place as black and white between its edges: the strongest
// point of each run of one sign of the derivative (after smoothing over
// about a third of a module) whose peak reaches a fifth of the row's
// strongest. Blur moves no edge of a wide element and few of narrow ones.
void edge_rows(Mat& image, double module);
// The same from the rows of `src` (8UC1) into `dst` (`src` itself for in
// place).
void edge_rows(const Mat& src, Mat& dst, double module);
// Whether threshold_rows and edge_rows take their AVX2 loops (where the
// processor has it): the same rows either way.
ZENV_EXPORTS void set_scan_rows_avx2(bool on);
// Each row of `src` (8UC1) at `factor` (2 to 4) times its width into `dst`:
// the bits resize gives with kInterLinear at the height kept.
void widen_rows(const Mat& src, int factor, Mat& dst);
// Whether widen_rows takes its AVX2 loop (where the processor has it).
ZENV_EXPORTS void set_widen_avx2(bool on);

// The summed absolute steps between neighbours of p[0..n) (exact).
std::int64_t abs_steps(const uchar* p, int n);
// The sum of a[k] * b[k] over k < n (exact; values within 16 bits).
std::int64_t dot16(const std::int16_t* a, const std::int16_t* b, int n);

// The module width along row `row` of an 8-bit image between columns x0 and
// x1: the mean of the run lengths (above and below the threshold halfway
// between the row's extremes) up to one and a half times their first
// quartile; 0 for fewer than 4 runs.
double module_width_of_row(const Mat& image, int row, int x0, int x1);

class Deadline;

// The least range of a block's pixels that gives it a threshold of its own
// in the binarisation below (the library's): a region whose contrast is no
// more shows no structure of a code.
constexpr int kBlockRange = 24;

// The local-average binarisation of the symbology library, ours: per 8 x 8
// block the midpoint of its extremes (where they differ by more than
// kBlockRange), smoothed over the 5 x 5 blocks around; `bin` 0 where a pixel
// is at most its block's threshold, else 255 (Binarizer::kBoolCast reads
// it). False (and `bin` untouched) for an image below 40 pixels a side or
// without contrast, and (`bin` partly written) when `deadline` passes
// before the last block row. With `third`, also shrink3's copy of the image
// (when true), made from its rows while the binarisation has them at hand.
bool binarize_blocks(const Mat& gray, Mat& bin, Mat* third = nullptr, const Deadline* deadline = nullptr);
// binarize_blocks' row loops in their AVX2 build where the processor has it
// (the default), or (false) in the baseline build: the same bits either way.
ZENV_EXPORTS void set_binarize_avx2(bool on);
// The image at a third of its size, each pixel the rounded mean of 3 x 3
// (the library's pyramid of downscaled copies).
void shrink3(const Mat& src, Mat& dst);
// Row `y` (src.cols / 3 pixels) and column `x` (src.rows / 3 pixels, from
// the top) of shrink3's copy of `src`, made alone: the same values.
void shrink3_row_of(const Mat& src, int y, uchar* dst);
void shrink3_column_of(const Mat& src, int x, uchar* dst);

// ---- Candidates ---------------------------------------------------------------

// A candidate: its box (1-D: angle along the reading direction, that is
// across the bars; 2-D: along the axes) and its strength.
struct Candidate {
    Box box;
    double strength = 0;
};

// Candidates of 1-D codes in a gray image, strongest first. `mask` (8UC1 of
// the image's size, or empty) limits the search to its non-zero pixels.
// `structure`, when given, tells along which of the image's axes codes may
// be read: those within 60 degrees of the reading direction of a candidate,
// or of a region there would be with the blocks' energy held to the fixed
// floor alone (not to the image's noise); kRowsAxis, kColumnsAxis or both
// (an image too small to search), 0 for none.
// `activity`, when given, gets which of its blocks (of `span` pixels a
// side from the top left) reach the fixed floor of energy (pixels beyond
// the last whole block count as active).
constexpr int kRowsAxis = 1, kColumnsAxis = 2;
struct BlockActivity {
    int cols = 0, rows = 0, span = 1;
    std::vector<uchar> on;
};
std::vector<Candidate> locate_linear(const Mat& gray, const Mat& mask = Mat(), int* structure = nullptr,
                                     BlockActivity* activity = nullptr);
// Strips of short bars along the image's rows (angle 0) or columns (pi/2),
// of the axes asked for (kRowsAxis, kColumnsAxis), too thin for
// locate_linear's blocks: lines that cross edge after edge over a run of
// segments where the lines beside them are alike (looked for only where
// `activity`, locate_linear's of the image, has an active block). Their
// boxes along the axis (the run's extent, the lines' thickness), longest
// and thickest first.
std::vector<Candidate> locate_strips(const Mat& gray, int axes, const BlockActivity* activity = nullptr);
// locate_linear's block sums, its sorting of the blocks and its quartile of
// their energies, and locate_strips' rows and bands, in their AVX2 build
// where the processor has it (the default), or (false) in the baseline
// build: the same candidates and strips either way.
ZENV_EXPORTS void set_locate_avx2(bool on);
// Candidates of 2-D codes in an image binarised by binarize_blocks.
std::vector<Candidate> locate_matrix(const Mat& bin, const Mat& mask = Mat());

// ---- The symbology library ----------------------------------------------------

// Formats as bits of our own: the seven barcode types (bit BarType - 1),
// Data Matrix, QR and Micro QR.
ZENV_EXPORTS int format_of_bar_type(int bar_type);
int bar_type_of_format(int format);
constexpr int format_dm() { return 1 << 8; }
constexpr int format_qr() { return 1 << 9; }
constexpr int format_micro_qr() { return 1 << 10; }

// kBoolCast: black where a pixel is 0 (an image binarised by us).
enum class Binarizer { kLocalAverage = 0, kGlobalHistogram = 1, kFixedThreshold = 2, kBoolCast = 3 };

struct ReadOptions {
    int formats = 0;
    bool try_harder = true;
    Binarizer binarizer = Binarizer::kLocalAverage;
    // Code 39: full ASCII read as one character per shift pair; the check
    // character validated (it stays in the text).
    bool code39_extended = false;
    bool code39_check = false;
    // Scan lines that must agree on a 1-D code.
    int min_lines = 1;
    // The library's own search over a whole image: turned by quarter turns,
    // inverted, downscaled, up to `max_symbols` codes.
    bool try_rotate = false, try_invert = false, try_downscale = false;
    int max_symbols = 1;
    // Also symbols the library found but could not decode (Symbol::error).
    bool return_errors = false;
    // The image holds nothing but one symbol, square to its axes, with its
    // quiet zone.
    bool pure = false;
};

// One symbol read from an 8-bit image. `quad`: top-left, top-right,
// bottom-right, bottom-left corners (x, y) in the symbol's own orientation,
// in the image's pixels; for a 1-D code the ends of its first and last scan
// lines (x0, y0, x1, y1 of the first in quad[0..3]), x1 < x0 when it was
// read right to left. Texts are those of the symbology: UPC-A in its 12
// digits, UPC-E in its 8.
struct Symbol {
    bool found = false;
    int format = 0;
    std::string text;
    std::vector<uchar> bytes;
    double quad[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int lines = 0;        // scan lines that read a 1-D code
    bool inverted = false, mirrored = false;
    int modules_x = 0, modules_y = 0;  // a 2-D symbol's modules along its top and left sides
    bool check_valid = false;  // Code 39: the last character is the check character
    bool error = false;        // found by the library, not decoded (no text)
};
// The first symbol the library decodes (else, with return_errors, the
// first it found).
Symbol read_symbol(const Mat& image, const ReadOptions& options);
// The rows of an image on which the library's look trying harder along the
// rows decoded nothing: a row's reading depends on its pixels alone (no
// state passes from row to row for the 1-D codes), and trying harder it
// tries every place along the row, either way round. Later looks with the
// same options over the image, or over a band of its whole rows, pass
// those rows by. Kept over one reading of an image.
struct QuietRows {
    const Mat* image = nullptr;
    ReadOptions options;
    std::vector<uchar> rows;  // 1: the row decoded nothing
};
// Every symbol the library's search finds; `quiet` (1-D codes alone, trying
// harder, along the rows) notes the rows that decoded nothing and passes by
// those noted before.
ZENV_EXPORTS std::vector<Symbol> read_symbols(const Mat& image, const ReadOptions& options,
                                              QuietRows* quiet = nullptr);
// Whether that search also reads downscaled copies of the image (a large
// image, with try_downscale).
bool search_downscales(const Mat& image, const ReadOptions& options);
// The 1-D symbols along each row of an image read on its own (one reader
// for all rows): per row, the symbols its line reads.
std::vector<std::vector<Symbol>> read_rows(const Mat& lines, const ReadOptions& options);
// One row of an 8-bit image (or, turned a quarter turn clockwise as the
// library turns an image, column `index` from the bottom up) in the black
// and white the library's 1-D readers take: black at most `threshold`
// (>= 0), else by the library's global histogram. Its runs, white first and
// last (0 where the line starts or ends black); false where the library's
// binariser gives none (too little contrast, fewer than 3 pixels).
ZENV_EXPORTS bool row_runs(const Mat& image, int index, bool column, int threshold, std::vector<std::uint16_t>& runs);
// The row kernels behind row_runs and the library's 1-D reads in their AVX2
// build where the processor has it (the default), or (false) in the
// baseline build: the same runs either way.
ZENV_EXPORTS void set_row_bits_avx2(bool on);

// ---- Storage kept per thread ------------------------------------------------------

// The one object of type T of the calling thread, kept between calls (a large
// image's buffers then need no fresh pages). Reached through a call: a
// thread's variable named in a loop is looked up again at each use in a
// shared library. Each user has a type of its own.
template <typename T>
__attribute__((noinline)) T& kept_per_thread() {
    thread_local T kept;
    return kept;
}

// ---- Deadlines ------------------------------------------------------------------

class Deadline {
public:
    // limit_ms <= 0: none.
    explicit Deadline(long limit_ms);
    bool passed() const;
    bool active() const { return active_; }
    // Milliseconds left (0 once passed; none set: the largest double).
    double left_ms() const;

private:
    bool active_;
    std::chrono::steady_clock::time_point end_;
};

// ---- 1-D codes ------------------------------------------------------------------

// What a reader reads of one symbology.
struct LinearType {
    int type = 0;  // a BarType
    bool quiet_zone = true;
    int check = 0;  // a BarCheckSumType
    bool full_ascii = false;
};

struct LinearSettings {
    std::vector<LinearType> types;
    int model = 2;  // a BarDecodeModelType
    int scanlines = 10;
};

struct LinearRead {
    bool ok = false;
    float score = 0;
    int type = 0;
    std::string text;
    std::string error;
    // The code from its first bar to its last along the reading direction.
    Box region;
};

// The box turned by `turn` (radians; a quarter turn swaps its extents) and
// fitted to the bars it holds: its height to the rows that cross them, its
// angle square to them. The rows are searched over one and a half times
// its height, or over `search` pixels across (the bars then grown from the
// box's own rows). The box as turned when nothing is fitted.
Box fit_linear(const Mat& gray, const Box& box, double turn = 0, double search = 0);

// Texts read, each with its format (a format bit).
using TextsRead = std::vector<std::pair<int, std::string>>;

// Reads the code in a box: along the box's angle, and with `turns` also
// across it (`search` as for fit_linear). With `clear` >= 0 the box's ends
// are the code's: beyond them grown by `clear` pixels the scan lines see
// the background. A `candidate` of the search is read in the polarities its
// quiet zones allow and not asked why it failed. `fitted`, when given, is
// fit_linear(gray, box, 0, search) already at hand. A code the library has
// found (`found`) is read in the library's black and white first.
// `lines_read`, when given, gets the EAN and UPC texts any of its scan lines
// read; a text of `library_read` (the library's search read it along the
// image's own rows or columns) counts as read again on another sampling.
// `error` tells why nothing was read.
LinearRead read_linear(const Mat& gray, const Box& box, bool turns, const LinearSettings& settings,
                       const Deadline& deadline, double search = 0, double clear = -1, bool candidate = false,
                       const Box* fitted = nullptr, bool found = false, TextsRead* lines_read = nullptr,
                       const TextsRead* library_read = nullptr);

// The modules of an EAN-13, EAN-8, UPC-A or UPC-E text (1 dark) from its
// start guard to its end guard: 95, 67 or 51; empty for another format or a
// text that is not one of its digit strings.
ZENV_EXPORTS std::vector<uchar> ean_modules(int format, const std::string& text);

// How well the ideal bars of a text (its modules) fit a gray profile of the
// code, dark bars darker: the module grid starting at `start` and ending at
// `stop` (pixel edges, the profile's pixel x covering [x - 0.5, x + 0.5]),
// refined with a slow change of the module width along the code, the bars'
// growth and the blur, the levels and a slope of the light by least
// squares over the code and four modules beyond each end. `residual` is
// the residual's root mean square over that span, `worst` and `typical`
// the largest and the median of it over stretches of seven modules (a
// digit) every three and a half, all in units of the fitted contrast.
// A fit whose start (the module grid from `start` to `stop`, half a module
// of blur, no growth) already satisfies `enough` is not refined.
struct BarsFit {
    bool ok = false;
    double residual = 0, worst = 0, typical = 0;
    double module = 0, blur = 0;
};
ZENV_EXPORTS BarsFit fit_bars(const std::vector<float>& profile, double start, double stop,
                              const std::vector<uchar>& modules,
                              const std::function<bool(const BarsFit&)>& enough = nullptr);
// The fit of an EAN or UPC text (`reversed`: its modules reversed) whose
// module grid a bar drawn over the code breaks: the run of the code's
// pixels at its dark or its light level (a module and a half to two digits
// long, grown by the blur and a pixel) that leaves out the most of the
// text's residual is left out of the fit. Not ok where there is no such
// run, or where another text with a right check digit whose digits differ
// as drawn in one or two places (a digit or its parity), left out past its
// own run alike, fits the modules where the two differ nearly as well
// (the text's summed squared residual there not below half the other's).
ZENV_EXPORTS BarsFit fit_bars_past_cover(const std::vector<float>& profile, double start, double stop, int format,
                                         const std::string& text, bool reversed);
// Whether no neighbour of an EAN or UPC text (`reversed`: its modules
// reversed) fits the profile clearly better: another text with a right
// check digit whose digits differ as drawn in one or two of the four places
// the text fits worst (a digit or its parity) that fits the modules where
// the two differ as well as the text fitted as fit_bars fits it (a module
// more either way, the same grid) and, fitted again itself, leaves less
// than three quarters of the text's summed squared residual over the whole
// profile.
ZENV_EXPORTS bool fits_better_than_neighbours(const std::vector<float>& profile, double start, double stop,
                                              int format, const std::string& text, bool reversed);
// The text an EAN or UPC text's fitted module grid reads best: each digit
// drawn in every form (digit and parity) with the others as the text draws
// them, the one that fits its modules best taken; `text_format` its format
// (EAN-13 where the left half of a UPC-A reads as one whose first digit is
// not 0). Empty where that is the text itself, or where its parities or
// check digit are wrong.
ZENV_EXPORTS std::string text_by_fit(const std::vector<float>& profile, double start, double stop, int format,
                                     const std::string& text, bool reversed, int& text_format);
// The fit's kernels in their AVX2 build where the processor has it (the
// default), or (false) in the baseline build: the same bits either way.
ZENV_EXPORTS void set_fit_avx2(bool on);

// The elements (bars and spaces) a box's middle line crosses: runs about
// the midpoint of that line's extremes; 0 without contrast. A code of the
// seven symbologies has at least 31 (Code 128 with one character); blur
// merges a few.
int elements_across(const Mat& gray, const Box& box);
constexpr int kMinElements = 20;

// Every code in the image: the symbology library's own search first, each
// code it finds measured by the scan lines; then the candidates it left.
// With `add_failed`, a record (ok false, `region` the candidate's box) for
// every candidate not decoded.
std::vector<LinearRead> read_linear_image(const Mat& gray, const LinearSettings& settings, const Deadline& deadline,
                                          bool add_failed);

// ---- 2-D codes ------------------------------------------------------------------

struct MatrixSettings {
    int formats = 0;
    // Data Matrix: also turned by 45 degrees (its finder needs the sides
    // near the axes).
    bool dm = false;
    int polarity = 0;  // a Code2DPolarity; other values: either
    int mirror = -1;   // -1 either, 0 plain, 1 mirrored
    int turn = -1;     // -1 every turn of the kind; k: k eighths of a turn
    // Also every binariser on a contrast-stretched crop.
    bool whole = true;
    // Crop pixels per image pixel; 0 or less: from the module width.
    double scale = 0;
    int module_min = -1, module_max = -1;
};

// Whether a binarised image (0 black) shows a finder pattern of the kinds
// the settings read in the box, grown by a quarter of its size: QR's
// 1 : 1 : 3 : 1 : 1 along a row, the column and the diagonals through its
// middle (at least `least` pixels wide); Data Matrix's solid edge.
ZENV_EXPORTS bool finder_in(const Mat& bin, const Box& box, const MatrixSettings& settings, int least = 0);
// finder_in's row runs and finder places in their AVX2 build where the
// processor has it (the default), or (false) in the baseline build: the
// same answers either way.
ZENV_EXPORTS void set_finder_avx2(bool on);

struct MatrixRead {
    bool ok = false;
    std::string text;
    std::vector<uchar> bytes;
    // The corners in the image: top-left, top-right, bottom-right,
    // bottom-left of the symbol.
    double corners[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The variant that read it.
    bool inverted = false, mirrored = false;
    int turn = 0;
    double scale = 1;
    bool whole = false;
    double module = 0;  // module width in image pixels
    std::string error;
};

// The code in a box.
MatrixRead read_matrix_box(const Mat& gray, const Box& box, const MatrixSettings& settings, const Deadline& deadline);
// Every code in the image (within the mask's non-zero pixels when given),
// strongest candidates first, each code once.
std::vector<MatrixRead> read_matrix_image(const Mat& gray, const MatrixSettings& settings, const Deadline& deadline,
                                          const Mat& mask = Mat());

}  // namespace codes
}  // namespace zenv
