#pragma once

// Local enhancement: the image is split into an edge-preserving base at the
// rough feature size, a rough detail band between the rough and the detail
// sizes and a fine detail band below the detail size; the base's contrast is
// kept at base_keep_rate, the two bands are amplified by their scales, and
// the sum is mapped onto the depth's full scale through a window chosen by
// the clip type. Formulas in docs/ARCHITECTURE.md, "Local enhancement".
//
// The setters return false, and keep the value they had, for a value they
// refuse. img_enhancement_LEP returns false, leaving the destination as it
// was, for an empty or unsupported source; it never raises for it.
//
// The copy constructor, the assignment and the destructor are inline and
// exported entry points of every binary that compiles them.

#include "zenv/core/exports.h"
#include "zenv/core/mat.h"

namespace zenv {

class ZENV_EXPORTS ImgEnhancementLEPParam {
public:
    // How the enhanced values are mapped onto the full scale: between the
    // values at two cumulative fractions of their distribution, or between
    // two fractions of the full scale.
    enum ClipType { kClipByCDFRate = 0, kClipByFullScaleRate = 1 };

    ImgEnhancementLEPParam();
    ImgEnhancementLEPParam(const ImgEnhancementLEPParam& other);
    ImgEnhancementLEPParam& operator=(const ImgEnhancementLEPParam& other);
    virtual ~ImgEnhancementLEPParam();

    // Window side of the fine detail band, 1 ... 255 (an even side n acts
    // as n + 1).
    bool set_detail_feat_size(int size);
    // Window side of the edge-preserving base, 1 ... 4095.
    bool set_rough_feat_size(int size);
    // Gains of the fine and the rough detail bands, finite, 0 ... 1000.
    bool set_detail_enhance_scale(float scale);
    bool set_rough_enhance_scale(float scale);
    // Share of the base's contrast that is kept, 0 ... 1.
    bool set_base_keep_rate(float rate);
    // kClipByCDFRate or kClipByFullScaleRate.
    bool set_clip_type(ImgEnhancementLEPParam::ClipType type);
    // Cumulative fractions low < high in 0 ... 1 of the enhanced values that
    // map to the ends of the full scale.
    bool set_cdf_keep_rate(float low, float high);
    // Fractions low < high in 0 ... 1 of the full scale that map to its ends.
    bool set_fs_keep_rate(float low, float high);

    int get_detail_feat_size() const;
    int get_rough_feat_size() const;
    float get_detail_enhance_scale() const;
    float get_rough_enhance_scale() const;
    float get_base_keep_rate() const;
    ImgEnhancementLEPParam::ClipType get_clip_type() const;
    void get_cdf_keep_rate(float& low, float& high) const;
    void get_fs_keep_rate(float& low, float& high) const;

private:
    int detail_feat_size_;
    int rough_feat_size_;
    float detail_enhance_scale_;
    float rough_enhance_scale_;
    float base_keep_rate_;
    ClipType clip_type_;
    float cdf_keep_rate_[2];
    float fs_keep_rate_[2];
};

// Enhances src (8U, 16U or 32F, 1 to 4 channels) into dst (src's shape and
// type) with the settings of param. dst may be src.
ZENV_EXPORTS bool img_enhancement_LEP(const Mat& src, Mat& dst, const ImgEnhancementLEPParam& param);

#ifndef SWIG

__attribute__((used)) inline ImgEnhancementLEPParam::ImgEnhancementLEPParam(const ImgEnhancementLEPParam& other)
    : detail_feat_size_(other.detail_feat_size_),
      rough_feat_size_(other.rough_feat_size_),
      detail_enhance_scale_(other.detail_enhance_scale_),
      rough_enhance_scale_(other.rough_enhance_scale_),
      base_keep_rate_(other.base_keep_rate_),
      clip_type_(other.clip_type_),
      cdf_keep_rate_{other.cdf_keep_rate_[0], other.cdf_keep_rate_[1]},
      fs_keep_rate_{other.fs_keep_rate_[0], other.fs_keep_rate_[1]} {}

__attribute__((used)) inline ImgEnhancementLEPParam& ImgEnhancementLEPParam::operator=(
    const ImgEnhancementLEPParam& other) {
    detail_feat_size_ = other.detail_feat_size_;
    rough_feat_size_ = other.rough_feat_size_;
    detail_enhance_scale_ = other.detail_enhance_scale_;
    rough_enhance_scale_ = other.rough_enhance_scale_;
    base_keep_rate_ = other.base_keep_rate_;
    clip_type_ = other.clip_type_;
    cdf_keep_rate_[0] = other.cdf_keep_rate_[0];
    cdf_keep_rate_[1] = other.cdf_keep_rate_[1];
    fs_keep_rate_[0] = other.fs_keep_rate_[0];
    fs_keep_rate_[1] = other.fs_keep_rate_[1];
    return *this;
}

__attribute__((used)) inline ImgEnhancementLEPParam::~ImgEnhancementLEPParam() {}

#endif  // SWIG

}  // namespace zenv
