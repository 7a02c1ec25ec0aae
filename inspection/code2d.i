/* 2-D code reading: the scoped enumerations (constants Code2DModelType_k...,
   Code2DPolarity_k..., Code2DPreProcessControlBit_k..., Code2DTrainInfos_k...,
   Code2DErrorCorrrectLevel_k...), the records Code2DResult,
   Code2DDecoderParameter and ECB, and the decoders Code2DDecoderBase (no
   constructor), DMCodeDecoder, QRCodeDecoder and ZnvCode2DDecoder (its own
   class, no base). Rules in docs/architecture/codes.md. */
%{
#include "zenv/inspection/code2d.h"
%}

/* Copies and moves have no Python entry. */
%ignore zenv::Code2DResult::Code2DResult(const Code2DResult &);
%ignore zenv::Code2DResult::Code2DResult(Code2DResult &&);
%ignore zenv::Code2DResult::operator=;

/* Texts: a str (ZN_TEXT), None the null reference. */
%apply const std::string &ZN_TEXT { const std::string &code_string };

/* Views of the records' class-typed members: they keep the record alive and
   are lent by it (runtime.h, lending records). */
%zn_record_member_view(lumenfold::geometry::Ring2f, boundary)
%zn_record_member_view(std::vector< uchar >, raw_result)
%zn_record_member_view(zenv::Range, module_width_range)

/* The ends of the module width range, written through int pointer objects
   whose extent must hold an int; the texts of train, through a string-vector
   pointer object whose extent (where known) must hold the vector. */
%apply int &ZN_OUT { int &min, int &max };
%typemap(check, noblock=1, fragment="zn_out_reach") std::vector< std::string > &texts {
  if (!zn_out_reach(swig_obj[$argnum - 1], sizeof($*1_ltype), "$symname", $argnum, "$1_type")) SWIG_fail;
}

%include "zenv/inspection/code2d.h"

%clear const std::string &code_string;
%clear lumenfold::geometry::Ring2f *boundary;
%clear std::vector< uchar > *raw_result;
%clear zenv::Range *module_width_range;
%clear int &min, int &max;
%clear std::vector< std::string > &texts;

/* An owned byte vector (a view whose record moved) is freed silently. */
%init %{
  zn::rt::register_deleter(SWIGTYPE_p_std__vectorT_unsigned_char_std__allocatorT_unsigned_char_t_t,
                           &zn::containers::destroy< std::vector< unsigned char > >);
%}
