/* Local enhancement: the ImgEnhancementLEPParam record (its ClipType
   constants come with the class) and img_enhancement_LEP. The record's
   values are reached through its accessor members only. */
%{
#include "zenv/imgproc/local_enhance.h"
%}

/* Copying and assignment have no Python entry. */
%ignore zenv::ImgEnhancementLEPParam::ImgEnhancementLEPParam(const ImgEnhancementLEPParam &);
%ignore zenv::ImgEnhancementLEPParam::operator=;

/* The pairs the getters write through float pointer objects. */
%apply float &ZN_OUT { float &low, float &high };

%include "zenv/imgproc/local_enhance.h"

%clear float &low, float &high;
